/*
 * Gives views a Qt surface to draw on and arranges panes in a grid whose bars the user can drag. A
 * view's widget forwards painting to the view's message map or its OnDraw, and form views also get
 * dialog key handling. The grid is a vertical splitter holding one horizontal splitter per row,
 * with an empty cell for each column that a pane later fills. Sizes set through the row and column
 * info reach the screen on RecalcLayout, while dragged bars report back through SizesFromWidget.
 * The grid must be created before panes can be put in it.
 */
#include "KitView.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include "Dialog.h"
#include "Paint.h"
#include "private/UiPrivate.h"

IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CBCGPFormView, CView)
IMPLEMENT_DYNAMIC(CBCGPScrollView, CView)
IMPLEMENT_DYNAMIC(CBCGPSplitterWnd, CWnd)

CWnd* AfxGetFocusWnd() { return CWnd::FromWidget(QApplication::focusWidget()); }

namespace {
// A view's surface: painted by the view's WM_PAINT handler, else by its OnDraw.
class BGViewWidget : public QWidget {
public:
    BGViewWidget(QWidget* parent, CView* view) : QWidget(parent), m_view(view) { setAutoFillBackground(false); }

protected:
    // Every event of the widget is handled with its window's resources current.
    bool event(QEvent* e) override
    {
        // Must be a named local: it lasts until QWidget::event returns, so paintEvent and
        // keyPressEvent, which are called from there, run inside it.
        UiCore::WindowResourceScope resources(this);
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent* e) override
    {
        // The stored pointer is only compared here, not followed, so a widget no longer tied to
        // this view paints nothing.
        CView* view = CWnd::FromWidget(this) == m_view ? m_view : nullptr;
        if (!view) return;
        const QRect r = e->rect();
        // QRect's right() and bottom() are the last pixels inside, while CRect's edges lie just
        // outside, hence the + 1: a width of 100 from 0 has right() 99 and becomes 100. The
        // QPainter below is made only when the map declines, as Qt allows one active painter on a
        // widget at a time.
        if (AfxPaintThroughMap(view, this, CRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1))) return;
        QPainter painter(this);
        CDC dc(&painter);
        view->OnDraw(&dc);
    }

    // A form takes the dialog keys its controls leave; a plain view leaves them to its parents.
    void keyPressEvent(QKeyEvent* e) override
    {
        CView* view = CWnd::FromWidget(this) == m_view ? m_view : nullptr;
        if (view && view->IsKindOf(RUNTIME_CLASS(CBCGPFormView)) && CDialog::TakeDialogKey(view, e, FALSE)) return;
        // The base handler ignores the key, which lets Qt pass it on to the parent widget.
        QWidget::keyPressEvent(e);
    }

private:
    CView* m_view;
};
}  // namespace

void CView::OnDraw(CDC*) {}
void CView::OnInitialUpdate() { Invalidate(TRUE); }

QWidget* CView::CreateWidget(QWidget* parent, DWORD) { return new BGViewWidget(parent, this); }

// The numeric id travels as the pointer's value, so id 101 becomes address 101. Such a name must
// not be read as a string.
CBCGPFormView::CBCGPFormView(UINT nIDTemplate)
    : m_lpszTemplateName(reinterpret_cast<LPCTSTR>(static_cast<uintptr_t>(nIDTemplate)))
{
}

CBCGPFormView::CBCGPFormView(LPCTSTR lpszTemplateName) : m_strTemplateName(lpszTemplateName ? lpszTemplateName : u"")
{
    // Points into the member's own copy, so the caller's buffer may go away, but changing
    // m_strTemplateName later would leave this pointer stale.
    m_lpszTemplateName = m_strTemplateName.GetString();
}

QWidget* CBCGPScrollView::CreateWidget(QWidget* parent, DWORD dwStyle)
{
    // The view's own surface inside a scroll area; the window is the area.
    auto* area = new QScrollArea(parent);
    // The surface grows with the viewport; scroll bars appear once its minimum size no longer
    // fits.
    area->setWidgetResizable(true);
    // The qualified call makes the plain surface; an unqualified one would come back to this
    // override. The surface needs no parent because setWidget takes ownership of it.
    area->setWidget(CView::CreateWidget(nullptr, dwStyle));
    return area;
}

// ---- splitter -----------------------------------------------------------------------------

class BGSplitterWidget : public QSplitter {
public:
    BGSplitterWidget(QWidget* parent, CBCGPSplitterWnd* owner) : QSplitter(Qt::Vertical, parent), m_owner(owner)
    {
        setChildrenCollapsible(false);
        setHandleWidth(5);
        connect(this, &QSplitter::splitterMoved, this, [this] { m_owner->SizesFromWidget(this); });
    }
    // Indexed by row, in the order CreateGrid adds them; Qt's parent links own the splitters.
    std::vector<QSplitter*> m_rowSplitters;
    CBCGPSplitterWnd* m_owner;

protected:
    // Every event of the widget is handled with its window's resources current.
    bool event(QEvent* e) override
    {
        UiCore::WindowResourceScope resources(this);
        return QSplitter::event(e);
    }
};

namespace {
BGSplitterWidget* SplitterOf(const CWnd* wnd) { return dynamic_cast<BGSplitterWidget*>(wnd->GetWidget()); }

// The pane's window fills its cell of the splitter.
void FillCell(QWidget* cell, CWnd* wnd)
{
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    wnd->GetWidget()->setParent(cell);
    layout->addWidget(wnd->GetWidget());
    // setParent hides a widget, so it has to be shown again explicitly.
    wnd->GetWidget()->show();
}
}  // namespace

CBCGPSplitterWnd::CBCGPSplitterWnd(int) {}

CBCGPSplitterWnd::~CBCGPSplitterWnd()
{
    if (m_hWnd) DestroyWindow();
    // Panes made by CreateView are deleted here, while those given to SetPane stay the caller's.
    // Unfilled slots are null, which delete ignores.
    for (CWnd* pane : m_panes)
        if (std::find(m_borrowed.begin(), m_borrowed.end(), pane) == m_borrowed.end()) delete pane;
}

QWidget* CBCGPSplitterWnd::CreateWidget(QWidget* parent, DWORD) { return new BGSplitterWidget(parent, this); }

// Shared by Create and CreateStatic. It refuses a second creation and any dimension outside 1 to
// 16. The info arrays are sized for the maximum but the pane slots for the current grid: one row
// and column with maxima of 2 gives two row infos, two column infos and one slot.
BOOL CBCGPSplitterWnd::CreateGrid(CWnd* pParentWnd, int nRows, int nCols, int nMaxRows, int nMaxCols, DWORD dwStyle, UINT nID)
{
    if (nRows < 1 || nCols < 1 || nRows > 16 || nCols > 16 || m_hWnd) return FALSE;
    m_nMaxRows = std::max(nRows, nMaxRows);
    m_nMaxCols = std::max(nCols, nMaxCols);
    m_nRows = nRows;
    m_nCols = nCols;
    m_rows.assign(static_cast<size_t>(m_nMaxRows), Info{});
    m_cols.assign(static_cast<size_t>(m_nMaxCols), Info{});
    m_panes.assign(static_cast<size_t>(nRows * nCols), nullptr);
    CRect rc(0, 0, 0, 0);
    if (pParentWnd) pParentWnd->GetClientRect(&rc);
    if (!CreateEx(0, nullptr, nullptr, dwStyle | WS_CHILD, rc, pParentWnd, nID)) return FALSE;
    BGSplitterWidget* s = SplitterOf(this);
    for (int r = 0; r < nRows; ++r) {
        auto* row = new QSplitter(Qt::Horizontal, s);
        row->setChildrenCollapsible(false);
        row->setHandleWidth(5);
        // Captures the row so that SizesFromWidget knows whose widths the user changed.
        QObject::connect(row, &QSplitter::splitterMoved, s, [this, row] { SizesFromWidget(row); });
        // Placeholder cells make every column index valid before its pane exists.
        for (int c = 0; c < nCols; ++c) row->addWidget(new QWidget(row));
        // As the panes of a splitter do, the last column takes what a resize adds or removes.
        for (int c = 0; c < nCols; ++c) row->setStretchFactor(c, c + 1 == nCols ? 1 : 0);
        s->addWidget(row);
        s->m_rowSplitters.push_back(row);
    }
    return TRUE;
}

BOOL CBCGPSplitterWnd::Create(CWnd* pParentWnd, int nMaxRows, int nMaxCols, SIZE, CCreateContext*, DWORD dwStyle, UINT nID)
{
    return CreateGrid(pParentWnd, 1, 1, nMaxRows, nMaxCols, dwStyle, nID);
}

BOOL CBCGPSplitterWnd::CreateStatic(CWnd* pParentWnd, int nRows, int nCols, DWORD dwStyle, UINT nID)
{
    return CreateGrid(pParentWnd, nRows, nCols, nRows, nCols, dwStyle, nID);
}

BOOL CBCGPSplitterWnd::CreateView(int row, int col, CRuntimeClass* pViewClass, SIZE sizeInit, CCreateContext*)
{
    BGSplitterWidget* s = SplitterOf(this);
    if (!s || row < 0 || col < 0 || row >= GetRowCount() || col >= GetColumnCount() || !pViewClass) return FALSE;
    // Slots run row by row: with 3 columns, row 1 and column 2 give 1 * 3 + 2 = 5.
    auto& slot = m_panes[static_cast<size_t>(row * GetColumnCount() + col)];
    if (slot) return FALSE;
    CObject* obj = pViewClass->CreateObject();
    auto* wnd = dynamic_cast<CWnd*>(obj);
    // Either the object could not be made or its class is not a window; obj, not the null wnd, is
    // what must be freed.
    if (!wnd) {
        delete obj;
        return FALSE;
    }
    QWidget* cell = s->m_rowSplitters[static_cast<size_t>(row)]->widget(col);
    if (!wnd->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, sizeInit.cx, sizeInit.cy), this,
                       static_cast<UINT>(IdFromRowCol(row, col)))) {
        delete wnd;
        return FALSE;
    }
    // The window was created under the splitter and moves into its cell only now; from here the
    // layout decides its size, not sizeInit. The slot is filled last, so a failed creation leaves
    // it free for another try.
    FillCell(cell, wnd);
    slot = wnd;
    return TRUE;
}

// Takes a window that already has its widget, and only into an empty cell.
BOOL CBCGPSplitterWnd::SetPane(int row, int col, CWnd* pWnd)
{
    BGSplitterWidget* s = SplitterOf(this);
    if (!s || !pWnd || !pWnd->GetWidget() || row < 0 || col < 0 || row >= GetRowCount() || col >= GetColumnCount())
        return FALSE;
    auto& slot = m_panes[static_cast<size_t>(row * GetColumnCount() + col)];
    if (slot) return FALSE;
    QWidget* cell = s->m_rowSplitters[static_cast<size_t>(row)]->widget(col);
    FillCell(cell, pWnd);
    slot = pWnd;
    // Keeps the destructor from deleting the caller's object.
    m_borrowed.push_back(pWnd);
    return TRUE;
}

CWnd* CBCGPSplitterWnd::GetPane(int row, int col) const
{
    if (row < 0 || col < 0 || row >= GetRowCount() || col >= GetColumnCount()) return nullptr;
    return m_panes[static_cast<size_t>(row * GetColumnCount() + col)];
}

void CBCGPSplitterWnd::GetRowInfo(int row, int& cyCur, int& cyMin) const
{
    cyCur = cyMin = 0;
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
    const Info& r = m_rows[static_cast<size_t>(row)];
    // Rows allowed by the maximum but not yet in the grid have no size on screen, so their ideal
    // size is reported.
    cyCur = row < GetRowCount() ? r.nCurSize : r.nIdealSize;
    cyMin = r.nMinSize;
}

// Only stores the values; the widgets change at the next RecalcLayout.
void CBCGPSplitterWnd::SetRowInfo(int row, int cyIdeal, int cyMin)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
    m_rows[static_cast<size_t>(row)].nIdealSize = cyIdeal;
    m_rows[static_cast<size_t>(row)].nMinSize = cyMin;
}

void CBCGPSplitterWnd::GetColumnInfo(int col, int& cxCur, int& cxMin) const
{
    cxCur = cxMin = 0;
    if (col < 0 || col >= static_cast<int>(m_cols.size())) return;
    const Info& c = m_cols[static_cast<size_t>(col)];
    cxCur = col < GetColumnCount() ? c.nCurSize : c.nIdealSize;
    cxMin = c.nMinSize;
}

void CBCGPSplitterWnd::SetColumnInfo(int col, int cxIdeal, int cxMin)
{
    if (col < 0 || col >= static_cast<int>(m_cols.size())) return;
    m_cols[static_cast<size_t>(col)].nIdealSize = cxIdeal;
    m_cols[static_cast<size_t>(col)].nMinSize = cxMin;
}

// Applies the ideal sizes, replacing whatever the user dragged. Qt spreads any surplus or shortage
// of room over the panes, so nCurSize holds the requested size, which can differ from the one on
// screen until a bar is moved.
void CBCGPSplitterWnd::RecalcLayout()
{
    BGSplitterWidget* s = SplitterOf(this);
    if (!s) return;
    QList<int> heights, widths;
    for (int i = 0; i < GetRowCount(); ++i) {
        Info& r = m_rows[static_cast<size_t>(i)];
        r.nCurSize = r.nIdealSize;
        heights << r.nIdealSize;
    }
    for (int i = 0; i < GetColumnCount(); ++i) {
        Info& c = m_cols[static_cast<size_t>(i)];
        c.nCurSize = c.nIdealSize;
        widths << c.nIdealSize;
    }
    s->setSizes(heights);
    for (size_t r = 0; r < s->m_rowSplitters.size(); ++r) {
        QSplitter* row = s->m_rowSplitters[r];
        for (int c = 0; c < row->count(); ++c) row->widget(c)->setMinimumWidth(m_cols[static_cast<size_t>(c)].nMinSize);
        // The parent of a row's first cell is the row splitter itself, so the minimum height
        // covers the whole row.
        row->widget(0)->parentWidget()->setMinimumHeight(m_rows[r].nMinSize);
        row->setSizes(widths);
    }
}

// Receives the splitter whose bar moved. Ideal sizes are left alone, so a later RecalcLayout
// undoes the drag.
void CBCGPSplitterWnd::SizesFromWidget(QWidget* moved)
{
    BGSplitterWidget* s = SplitterOf(this);
    if (!s) return;
    const QList<int> heights = s->sizes();
    for (size_t r = 0; r < static_cast<size_t>(GetRowCount()) && r < static_cast<size_t>(heights.size()); ++r)
        m_rows[r].nCurSize = heights[static_cast<int>(r)];
    if (s->m_rowSplitters.empty()) return;
    // The columns are one grid: a moved bar moves it in every row.
    QSplitter* source = moved && moved != s ? static_cast<QSplitter*>(moved) : s->m_rowSplitters.front();
    const QList<int> widths = source->sizes();
    for (size_t c = 0; c < static_cast<size_t>(GetColumnCount()) && c < static_cast<size_t>(widths.size()); ++c)
        m_cols[c].nCurSize = widths[static_cast<int>(c)];
    for (QSplitter* row : s->m_rowSplitters) {
        // setSizes does not emit splitterMoved, so this does not call back into the method.
        // Dragging one row to 120 and 80 gives the other rows the same pair.
        if (row != source) row->setSizes(widths);
    }
}
