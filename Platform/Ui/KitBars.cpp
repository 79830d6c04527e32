/*
 * Builds tool bars and status bars out of Qt widgets, with image lists that cut PNG strips into
 * button pictures. SetButtons gives command ids their image index, and RebuildButtons makes
 * actions from them, with pictures from the shared static lists or, for a locked bar, its own. A
 * status bar keeps its panes as data: the setters for text, style, width and icon store the value,
 * then ShowPane redraws the label. Both bars answer the idle message by updating against the
 * parent frame, or the parent without one. Load images before SetButtons, since existing buttons
 * keep the pictures they were built with.
 */
#include "KitBars.h"

#include <QAction>
#include <QBuffer>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

#include "Archive.h"
#include "FrameWnd.h"
#include "GdiBitmap.h"
#include "Resources.h"
#include "private/IconPrivate.h"

IMPLEMENT_SERIAL(CBCGPToolBar, CWnd, 0)
IMPLEMENT_DYNAMIC(CBCGPStatusBar, CWnd)
IMPLEMENT_SERIAL(CBCGPToolbarButton, CObject, 1)
IMPLEMENT_SERIAL(CBCGPColorMenuButton, CBCGPToolbarButton, 1)

BCGPGLOBAL_DATA globalData;

namespace {
QString Q(const CString& s) { return QString::fromUtf16(s.GetString()); }

// A command's tool tip: the part of its string after the line break (the whole string without one).
QString ToolTipOf(UINT id)
{
    CString s;
    if (!s.LoadString(id)) return QString();
    const QString t = Q(s);
    // For example, "Opens a file\nOpen" gives "Open", and a string without a break is returned
    // unchanged.
    const int nl = t.indexOf(u'\n');
    return nl >= 0 ? t.mid(nl + 1) : t;
}
}  // namespace

// ---- CBCGPToolBarImages -----------------------------------------------------------------------

CBCGPToolBarImages::CBCGPToolBarImages() = default;
CBCGPToolBarImages::~CBCGPToolBarImages() { Clear(); }

void CBCGPToolBarImages::Clear()
{
    // The list owns its bitmaps, so they are freed before the handles are forgotten. The resource
    // offsets go too, because they index into the emptied list.
    for (HBITMAP h : m_images) DeleteObject(h);
    m_images.clear();
    m_mapOrigResOffsets.clear();
}

BOOL CBCGPToolBarImages::Load(UINT uiResID, HINSTANCE hinstRes, BOOL bAdd)
{
    // The strip is only a source to cut from: it is deleted on both the failing and the normal
    // path. A failed load returns before Clear, so the list keeps what it had.
    HBITMAP strip = LoadPngBitmapResource(hinstRes, uiResID);
    QImage* image = strip ? BitmapImage(strip) : nullptr;
    if (!image || m_sizeImage.cx <= 0 || m_sizeImage.cy <= 0) {
        if (strip) DeleteObject(strip);
        return FALSE;
    }
    if (!bAdd) Clear();
    // Taken after the optional Clear, so the offset is 0 when the list is replaced and the old
    // count when images are added.
    const int offset = GetCount();
    // Whole cells only: a strip 50 pixels wide with 16-pixel images gives 3 images, and the last 2
    // columns are dropped.
    const int n = image->width() / m_sizeImage.cx;
    for (int i = 0; i < n; ++i) m_images.push_back(CreateBitmapFromImage(image->copy(i * m_sizeImage.cx, 0, m_sizeImage.cx, m_sizeImage.cy)));
    DeleteObject(strip);
    m_mapOrigResOffsets[uiResID] = offset;
    return n > 0 ? TRUE : FALSE;
}

int CBCGPToolBarImages::GetResourceOffset(UINT uiResID) const
{
    auto it = m_mapOrigResOffsets.find(uiResID);
    // -1 marks an unknown resource, because 0 is the valid offset of the first strip.
    return it != m_mapOrigResOffsets.end() ? it->second : -1;
}

BOOL CBCGPToolBarImages::CopyTo(CBCGPToolBarImages& dest) const
{
    // Copying a list onto itself would clear the source before it is read.
    if (&dest == this) return FALSE;
    dest.Clear();
    dest.m_sizeImage = m_sizeImage;
    // Each image gets a bitmap of its own, so either list can be cleared without taking the
    // other's handles away. The handles in the list must be live, as the image pointer is followed
    // unchecked.
    for (HBITMAP h : m_images) dest.m_images.push_back(CreateBitmapFromImage(*BitmapImage(h)));
    dest.m_mapOrigResOffsets = m_mapOrigResOffsets;
    return TRUE;
}

void CBCGPToolBarImages::GrayImages(int nGrayPercentage)
{
    // 0 only removes the colour and 100 turns every pixel white; values outside that range are
    // clamped.
    const int light = std::clamp(nGrayPercentage, 0, 100);
    for (HBITMAP h : m_images) {
        QImage* img = BitmapImage(h);
        if (!img) continue;
        // Worked on without premultiplied alpha, so that lightening changes the colour alone. The
        // conversion back at the end restores the stored format that the blit functions read.
        QImage argb = img->convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
            for (int x = 0; x < argb.width(); ++x) {
                const QRgb c = line[x];
                int g = qGray(c);
                // Moves the grey towards white by the percentage: 100 at 50 percent becomes 100 +
                // 155 * 50 / 100 = 177 in whole numbers.
                g += (255 - g) * light / 100;
                line[x] = qRgba(g, g, g, qAlpha(c));
            }
        }
        *img = argb.convertToFormat(img->format());
    }
}

HBITMAP CBCGPToolBarImages::GetImage(int i) const
{
    if (i < 0 || i >= GetCount()) return nullptr;
    // This is a new bitmap, not the list's own handle: the caller has to free it with
    // DeleteObject, as RebuildButtons does.
    return CreateBitmapFromImage(*BitmapImage(m_images[static_cast<size_t>(i)]));
}

// ---- CBCGPToolBar -----------------------------------------------------------------------------

CBCGPToolBarImages CBCGPToolBar::m_Images, CBCGPToolBar::m_ColdImages, CBCGPToolBar::m_DisabledImages, CBCGPToolBar::m_LargeImages,
    CBCGPToolBar::m_LargeColdImages, CBCGPToolBar::m_LargeDisabledImages, CBCGPToolBar::m_MenuImages,
    CBCGPToolBar::m_DisabledMenuImages;
BOOL CBCGPToolBar::m_bAutoGrayInactiveImages = FALSE;
int CBCGPToolBar::m_nGrayImagePercentage = 0;
BOOL CBCGPToolBar::m_bDontScaleImages = FALSE;
CSize CBCGPToolBar::m_sizeButton(23, 22);
CSize CBCGPToolBar::m_sizeImage(16, 15);
CSize CBCGPToolBar::m_sizeMenuImage(16, 15);
// Maps a command id to an index in the shared image lists, so it is valid only as long as those
// lists keep their order; ResetAllImages empties both together.
std::map<UINT, int> CBCGPToolBar::m_CommandImages;

BEGIN_MESSAGE_MAP(CBCGPToolBar, CWnd)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CBCGPToolBar::CBCGPToolBar() = default;
CBCGPToolBar::~CBCGPToolBar() = default;

QWidget* CBCGPToolBar::CreateWidget(QWidget* parent, DWORD)
{
    auto* bar = new QToolBar(parent);
    bar->setMovable(false);
    bar->setFloatable(false);
    // The style sheet below selects by this name, so the two must change together; the name also
    // keeps the rules off other tool bars.
    bar->setObjectName(QStringLiteral("kitToolBar"));
    bar->setStyleSheet(QStringLiteral("QToolBar#kitToolBar { border: none; border-bottom: 1px solid #D5DBE3; spacing: 1px; padding: 2px 3px; "
                                      "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FBFCFE, stop:1 #E9EEF4); }"
                                      "QToolBar#kitToolBar QToolButton { border: 1px solid transparent; border-radius: 2px; padding: 0; }"
                                      "QToolBar#kitToolBar QToolButton:hover { border-color: #8DB2E3; background: #DCEBFC; }"
                                      "QToolBar#kitToolBar QToolButton:pressed { border-color: #5E8FCB; background: #C2DCFA; }"));
    return bar;
}

BOOL CBCGPToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID)
{
    // WS_CHILD is added for the caller. Docking comes after this call because it needs the widget
    // that CreateEx makes; under a parent that is not a QMainWindow the bar stays a plain child
    // widget.
    if (!CreateEx(0, nullptr, nullptr, dwStyle | WS_CHILD, CRect(0, 0, 0, 0), pParentWnd, nID)) return FALSE;
    if (auto* main = qobject_cast<QMainWindow*>(pParentWnd ? pParentWnd->GetWidget() : nullptr))
        main->addToolBar((dwStyle & CBRS_BOTTOM) ? Qt::BottomToolBarArea : Qt::TopToolBarArea, static_cast<QToolBar*>(GetWidget()));
    return TRUE;
}

// Only the base part goes through the archive: buttons and images are not stored and have to be
// set up in code.
void CBCGPToolBar::Serialize(CArchive& ar) { CObject::Serialize(ar); }

BOOL CBCGPToolBar::SetSizes(CSize sizeButton, CSize sizeImage)
{
    // The check comes before the first assignment, so refused sizes leave the shared settings
    // untouched.
    if (sizeButton.cx <= 0 || sizeButton.cy <= 0 || sizeImage.cx <= 0 || sizeImage.cy <= 0) return FALSE;
    m_sizeButton = sizeButton;
    m_sizeImage = sizeImage;
    m_Images.SetImageSize(sizeImage);
    m_ColdImages.SetImageSize(sizeImage);
    m_DisabledImages.SetImageSize(sizeImage);
    // Menu images keep their own size, which this call does not change; it is only handed to the
    // lists again.
    m_MenuImages.SetImageSize(m_sizeMenuImage);
    m_DisabledMenuImages.SetImageSize(m_sizeMenuImage);
    return TRUE;
}

BOOL CBCGPToolBar::SetLockedSizes(CSize sizeButton, CSize sizeImage, BOOL bDontScale)
{
    if (sizeButton.cx <= 0 || sizeButton.cy <= 0 || sizeImage.cx <= 0 || sizeImage.cy <= 0) return FALSE;
    // These sizes belong to this bar alone, unlike the static ones in SetSizes. All four locked
    // lists, the menu one included, take the same image size, and a strip loaded later is cut by
    // it.
    m_sizeCurButtonLocked = sizeButton;
    m_sizeCurImageLocked = sizeImage;
    m_bDontScaleLocked = bDontScale;
    for (CBCGPToolBarImages* l : {&m_ImagesLocked, &m_ColdImagesLocked, &m_DisabledImagesLocked, &m_MenuImagesLocked})
        l->SetImageSize(sizeImage);
    return TRUE;
}

int CBCGPToolBar::GetCommandImage(UINT uiCmd)
{
    auto it = m_CommandImages.find(uiCmd);
    // -1 stands for no image, and GetImage answers it with a null handle, so the button is built
    // without a picture.
    return it != m_CommandImages.end() ? it->second : -1;
}

void CBCGPToolBar::ResetAllImages()
{
    // Bars already on screen keep their pictures, since their icons hold pixmaps of their own;
    // they change at the next RebuildButtons.
    for (CBCGPToolBarImages* l : {&m_Images, &m_ColdImages, &m_DisabledImages, &m_LargeImages, &m_LargeColdImages, &m_LargeDisabledImages,
                                  &m_MenuImages, &m_DisabledMenuImages})
        l->Clear();
    m_CommandImages.clear();
}

UINT CBCGPToolBar::GetItemID(int nIndex) const
{
    // 0 means either a separator or an index outside the bar.
    return nIndex >= 0 && nIndex < GetCount() ? m_buttons[static_cast<size_t>(nIndex)].id : 0;
}

int CBCGPToolBar::GetButtonImage(int nIndex) const
{
    return nIndex >= 0 && nIndex < GetCount() ? m_buttons[static_cast<size_t>(nIndex)].image : -1;
}

BOOL CBCGPToolBar::SetButtons(const UINT* lpIDArray, int nIDCount, BOOL bRemapImages)
{
    m_buttons.clear();
    if (nIDCount < 0 || (nIDCount > 0 && !lpIDArray)) return FALSE;
    int locked = 0;
    for (int i = 0; i < nIDCount; ++i) {
        const UINT id = lpIDArray[i];
        if (id == 0) {
            // Separators take a place in m_buttons, so button indexes count them, but they use up
            // no image.
            m_buttons.push_back({0, -1});
            continue;
        }
        int image = -1;
        // A locked bar numbers its images by position: ids 10, 0, 20 get image 0, the separator's
        // -1, and image 1. A shared bar looks the command up instead. Without remapping the
        // buttons have no image.
        if (bRemapImages) image = m_bLocked ? locked++ : GetCommandImage(id);
        m_buttons.push_back({id, image});
    }
    RebuildButtons();
    return TRUE;
}

void CBCGPToolBar::RebuildButtons()
{
    // Without a widget there is nothing to show yet; the button list is kept, but it appears only
    // when this runs again.
    auto* bar = qobject_cast<QToolBar*>(GetWidget());
    if (!bar) return;
    bar->clear();
    const CSize sizeButton = GetButtonSize(), sizeImage = GetImageSize();
    bar->setIconSize(QSize(sizeImage.cx, sizeImage.cy));
    CBCGPToolBarImages& hot = m_bLocked ? m_ImagesLocked : m_Images;
    CBCGPToolBarImages& cold = m_bLocked ? m_ColdImagesLocked : m_ColdImages;
    CBCGPToolBarImages& disabled = m_bLocked ? m_DisabledImagesLocked : m_DisabledImages;
    // Wraps GetImage, whose copy must be freed here. The pixmap holds its own pixels, so it
    // outlives the deleted bitmap; an index without an image gives a null pixmap.
    const auto pixmap = [](CBCGPToolBarImages& list, int i) {
        HBITMAP h = list.GetImage(i);
        if (!h) return QPixmap();
        QPixmap pm = QPixmap::fromImage(*BitmapImage(h));
        DeleteObject(h);
        return pm;
    };
    for (const Button& b : m_buttons) {
        if (b.id == 0) {
            bar->addSeparator();
            continue;
        }
        QIcon icon;
        const QPixmap hotPm = pixmap(hot, b.image), coldPm = pixmap(cold, b.image), disPm = pixmap(disabled, b.image);
        // The normal look falls back to the hot picture when there is no cold one. Without a
        // disabled picture Qt derives a greyed one from those present.
        icon.addPixmap(coldPm.isNull() ? hotPm : coldPm, QIcon::Normal);
        if (!hotPm.isNull()) icon.addPixmap(hotPm, QIcon::Active);
        if (!disPm.isNull()) icon.addPixmap(disPm, QIcon::Disabled);
        QAction* a = bar->addAction(icon, ToolTipOf(b.id));
        a->setToolTip(ToolTipOf(b.id));
        AddCommandAction(a, b.id);
        if (QWidget* button = bar->widgetForAction(a)) {
            button->setFixedSize(sizeButton.cx, sizeButton.cy);
            button->setFocusPolicy(Qt::NoFocus);  // bars do not take the keyboard from the view
        }
    }
}

BOOL CBCGPToolBar::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // A button's command goes to the frame, as the window system's bars send it.
    if (CWnd::OnCommand(wParam, lParam)) return TRUE;
    CWnd* target = GetParentFrame();
    if (!target) target = GetParent();
    if (!target) return FALSE;
    // The result of the send is not looked at: once a target exists, the command counts as handled
    // by the bar.
    target->SendMessage(WM_COMMAND, wParam, lParam);
    return TRUE;
}

LRESULT CBCGPToolBar::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM)
{
    // The same choice of target as in OnCommand, so a button's state is asked of the window that
    // would receive its command.
    CWnd* target = GetParentFrame();
    if (!target) target = GetParent();
    if (target) OnUpdateCmdUI(target, static_cast<BOOL>(wParam));
    return 0;
}

// ---- CBCGPStatusBar ---------------------------------------------------------------------------

// The state of a pane as the idle update sets it.
class CBCGPStatusCmdUI : public CCmdUI {
public:
    // Lives on the stack for one pane's update in OnUpdateCmdUI. It keeps a plain pointer and an
    // index, so the pane list must not be rebuilt while it is in use.
    CBCGPStatusCmdUI(CBCGPStatusBar* bar, int index) : m_bar(bar), m_index(index) {}
    void Enable(BOOL bOn) override
    {
        m_bEnableChanged = TRUE;
        UINT& style = m_bar->m_panes[static_cast<size_t>(m_index)].style;
        const UINT old = style;
        style = bOn ? (style & ~SBPS_DISABLED) : (style | SBPS_DISABLED);
        // The idle update repeats the same state, so the pane is redrawn only when the bit really
        // flipped.
        if (style != old) m_bar->ShowPane(m_index);
    }
    void SetCheck(int nCheck) override
    {
        UINT& style = m_bar->m_panes[static_cast<size_t>(m_index)].style;
        // Only the flag is stored: ShowPane does not read SBPS_POPOUT, so no redraw is asked for.
        style = nCheck ? (style | SBPS_POPOUT) : (style & ~SBPS_POPOUT);
    }
    // SetPaneText compares with the stored text itself, so repeating a text costs no redraw.
    void SetText(LPCTSTR text) override { m_bar->SetPaneText(m_index, text); }

private:
    CBCGPStatusBar* m_bar;
    int m_index;
};

namespace {
// The bar. A pane's new text asks the bar to lay its panes out again; a plain status bar then
// repaints itself whole. The panes that move or resize repaint themselves, and one whose size
// stays repaints only its own rectangle (the clock, every second).
class KitStatusBarWidget final : public QStatusBar {
public:
    using QStatusBar::QStatusBar;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::LayoutRequest) return QWidget::event(e);
        return QStatusBar::event(e);
    }
};

// Holds a fixed pane's label and stands for it in the bar's layout. A label asks its parent's
// layout anew at each new text, and the bar's layout then asks its window's: a clock's new second
// would lay out the whole window. The holder has no layout: it hears the request itself and passes
// it on only when the label's sizes changed, so a text of the same width repaints the pane alone.
class KitPaneHolder final : public QWidget {
public:
    KitPaneHolder(QStatusBar* bar, QLabel* label) : QWidget(bar), m_label(label)
    {
        // The label becomes the holder's child and is deleted with it. Its sizes are taken at
        // once, so the bar's layout finds them when the holder is added.
        label->setParent(this);
        TakeSizes();
    }
    // Answers from the values last taken, so what the layout sees changes only together with
    // TakeSizes.
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_minHint; }
    // After a change of the label: the bar lays its panes out again when the label's sizes changed.
    void Follow()
    {
        // updateGeometry is what reaches the bar's layout; leaving it out for unchanged sizes
        // keeps the window from being laid out again.
        if (TakeSizes()) updateGeometry();
    }

protected:
    bool event(QEvent* e) override
    {
        // The label's own request (a new font or style); a hidden holder hears none.
        if (e->type() == QEvent::LayoutRequest) {
            Follow();
            return true;
        }
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        // The holder has no layout, so it must stretch the label over itself by hand.
        m_label->setGeometry(rect());
    }
    void showEvent(QShowEvent* e) override
    {
        QWidget::showEvent(e);
        // Catches up with label changes whose requests were missed while the holder was hidden.
        Follow();
    }

private:
    // The label's sizes as the layout reads them; TRUE when any changed.
    bool TakeSizes()
    {
        const QSize hint = m_label->sizeHint(), minHint = m_label->minimumSizeHint();
        const QSize minSize = m_label->minimumSize(), maxSize = m_label->maximumSize();
        const QSizePolicy policy = m_label->sizePolicy();
        // m_taken makes the first call report a change even if the label's values happen to equal
        // the holder's defaults.
        if (m_taken && hint == m_hint && minHint == m_minHint && minSize == minimumSize() && maxSize == maximumSize() &&
            policy == sizePolicy())
            return false;
        m_taken = true;
        m_hint = hint;
        m_minHint = minHint;
        // The limits and the policy are copied onto the holder, because the layout reads them
        // there. This is how the minimum width set in ShowPane takes effect.
        setMinimumSize(minSize);
        setMaximumSize(maxSize);
        setSizePolicy(policy);
        return true;
    }

    QLabel* m_label;
    QSize m_hint, m_minHint;
    bool m_taken = false;
};

// The message pane. A text wider than the room the other panes leave it (a prompt, a refusal) is
// shown in full over the panes to its right, as far as the bar reaches, until a text that fits
// comes back.
class KitMessagePane final : public QLabel {
public:
    // The overlay is a child of the bar, not of this pane, and is never added to the layout: that
    // lets it reach past the pane's edge and lie over its neighbours.
    explicit KitMessagePane(QStatusBar* bar) : QLabel(bar), m_bar(bar), m_over(new QLabel(bar))
    {
        m_over->setObjectName(QStringLiteral("kitStatusOverflow"));
        m_over->setTextFormat(Qt::PlainText);
        m_over->hide();
    }
    // The bar may delete the overlay first while it destroys its children; the QPointer is then
    // null, and deleting null does nothing.
    ~KitMessagePane() override { delete m_over.data(); }
    void Refresh()
    {
        if (!m_over) return;
        // The pane's own margins are added to the text's width, plus a fixed reserve. The overlay
        // is needed only when this exceeds the pane's width and the bar extends further right than
        // the pane.
        const int needed = fontMetrics().horizontalAdvance(text()) + (width() - contentsRect().width()) + 16 + 4;
        const int room = m_bar->width() - x();
        if (textFormat() != Qt::PlainText || text().isEmpty() || !isVisible() || needed <= width() || room <= width()) {
            m_over->hide();
            m_over->clear();
            return;
        }
        // The overlay ends where a pane ends: no tail of a pane it covers shows beside it.
        int right = x() + std::min(needed, room);
        // With x() 0, needed 320 and room 500, a pane from 300 to 400 is cut at 320, so `right`
        // becomes 400. Passes repeat because the children need not come in order from left to
        // right, and a wider overlay may cut another pane. The loop ends, as `right` only grows
        // and is capped at x() + room.
        for (bool grown = true; grown;) {
            grown = false;
            for (QObject* child : m_bar->children()) {
                const auto* pane = qobject_cast<QWidget*>(child);
                if (!pane || pane == this || pane == m_over || !pane->isVisible()) continue;
                const QRect g = pane->geometry();
                const int end = std::min(g.left() + g.width(), x() + room);
                if (g.left() < right && end > right) {
                    right = end;
                    grown = true;
                }
            }
        }
        m_over->setText(text());
        m_over->setGeometry(x(), y(), right - x(), height());
        m_over->show();
        // Siblings paint in stacking order, so the overlay has to be on top to cover the panes.
        m_over->raise();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        Refresh();
    }
    void moveEvent(QMoveEvent* e) override
    {
        QLabel::moveEvent(e);
        // The overlay's place and the room depend on this pane's position, so a move needs a new
        // calculation just as a resize does.
        Refresh();
    }
    void showEvent(QShowEvent* e) override
    {
        QLabel::showEvent(e);
        Refresh();
    }
    void hideEvent(QHideEvent* e) override
    {
        QLabel::hideEvent(e);
        // The overlay is a sibling, so hiding the pane does not hide it by itself.
        if (m_over) m_over->hide();
    }

private:
    QStatusBar* m_bar;
    QPointer<QLabel> m_over;
};
}  // namespace

BEGIN_MESSAGE_MAP(CBCGPStatusBar, CWnd)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CBCGPStatusBar::CBCGPStatusBar() = default;

QWidget* CBCGPStatusBar::CreateWidget(QWidget* parent, DWORD)
{
    auto* bar = new KitStatusBarWidget(parent);
    // The style sheet below depends on this name, on the overlay's name and on the "pane" property
    // that SetIndicators gives the labels.
    bar->setObjectName(QStringLiteral("kitStatusBar"));
    bar->setSizeGripEnabled(true);
    bar->setStyleSheet(QStringLiteral("QStatusBar#kitStatusBar { border-top: 1px solid #C9D2DD; "
                                      "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F4F7FA, stop:1 #E3E9F0); }"
                                      "QStatusBar#kitStatusBar::item { border: none; }"
                                      "QStatusBar#kitStatusBar QLabel { color: #1F2D3B; padding: 2px 8px; }"
                                      "QStatusBar#kitStatusBar QLabel[pane=\"fixed\"] { border-left: 1px solid #AEB9C6; min-width: 28px; qproperty-alignment: AlignCenter; }"
                                      "QStatusBar#kitStatusBar QLabel#kitStatusOverflow { border-right: 1px solid #AEB9C6; "
                                      "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F4F7FA, stop:1 #E3E9F0); }"));
    return bar;
}

BOOL CBCGPStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID)
{
    if (!CreateEx(0, nullptr, nullptr, dwStyle | WS_CHILD, CRect(0, 0, 0, 0), pParentWnd, nID)) return FALSE;
    if (auto* main = qobject_cast<QMainWindow*>(pParentWnd ? pParentWnd->GetWidget() : nullptr))
        main->setStatusBar(static_cast<QStatusBar*>(GetWidget()));
    return TRUE;
}

BOOL CBCGPStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount)
{
    auto* bar = qobject_cast<QStatusBar*>(GetWidget());
    // Checked before the old panes are deleted, so a refused call leaves the bar as it was.
    if (!bar || nIDCount < 0 || (nIDCount > 0 && !lpIDArray)) return FALSE;
    for (Pane& p : m_panes) {
        // A fixed pane's label goes with its holder.
        QWidget* pane = p.label->parentWidget() == bar ? p.label : p.label->parentWidget();
        delete pane;
    }
    m_panes.clear();
    for (int i = 0; i < nIDCount; ++i) {
        const UINT id = lpIDArray[i];
        CString text;
        if (id != ID_SEPARATOR) text.LoadString(id);
        auto* label = id == ID_SEPARATOR ? new KitMessagePane(bar) : new QLabel(bar);
        // Set before the label is first styled, because Qt does not apply property selectors anew
        // when a property changes later.
        label->setProperty("pane", id == ID_SEPARATOR ? "stretch" : "fixed");
        // The pane must be in the list before ShowPane reads it by index. A width of -1 means none
        // was set, so the label keeps its own minimum.
        m_panes.push_back({id, id == ID_SEPARATOR ? SBPS_STRETCH | SBPS_NOBORDERS : SBPS_NORMAL, text, -1, nullptr, label});
        // The message pane takes the spare width; permanent widgets stand to its right in the
        // order they are added.
        if (id == ID_SEPARATOR) bar->addWidget(label, 1);
        else bar->addPermanentWidget(new KitPaneHolder(bar, label));
        ShowPane(i);
    }
    return TRUE;
}

UINT CBCGPStatusBar::GetItemID(int nIndex) const
{
    return nIndex >= 0 && nIndex < GetCount() ? m_panes[static_cast<size_t>(nIndex)].id : 0;
}

int CBCGPStatusBar::CommandToIndex(UINT nIDFind) const
{
    for (int i = 0; i < GetCount(); ++i) {
        // The first match wins: with several separators, ID_SEPARATOR finds the leftmost in the
        // list.
        if (m_panes[static_cast<size_t>(i)].id == nIDFind) return i;
    }
    return -1;
}

void CBCGPStatusBar::ShowPane(int nIndex)
{
    // The index is not checked here; callers must have done so.
    const Pane& p = m_panes[static_cast<size_t>(nIndex)];
    auto* label = static_cast<QLabel*>(p.label);
    // A disabled pane shows no text, as the window system's status bars do.
    const bool enabled = !(p.style & SBPS_DISABLED);
    // Escaped for the rich text used beside an icon, so "A<B" shows as typed and is not read as
    // markup. The branch without an icon sets the unescaped text as plain text.
    QString html = enabled ? Q(p.text).toHtmlEscaped() : QString();
    const QIcon icon = IconOf(p.icon);
    if (!icon.isNull()) {
        label->setPixmap(QPixmap());
        label->setTextFormat(Qt::RichText);
        // The icon as an inline image keeps icon and text in one label.
        QImage img = icon.pixmap(16, 16).toImage();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        html = QStringLiteral("<img src=\"data:image/png;base64,%1\" style=\"vertical-align:middle\"> %2").arg(QString::fromLatin1(bytes.toBase64()), html);
        label->setText(html);
    } else {
        label->setTextFormat(Qt::PlainText);
        label->setText(enabled ? Q(p.text) : QString());
    }
    // A width of 0 or below leaves the label's present minimum alone.
    if (p.width > 0) label->setMinimumWidth(p.width);
    // Comes last, because both measure the label with its new text and width. With an icon the
    // text is rich, and the message pane then hides its overlay.
    if (auto* message = dynamic_cast<KitMessagePane*>(label)) message->Refresh();
    else if (auto* holder = dynamic_cast<KitPaneHolder*>(label->parentWidget())) holder->Follow();
}

BOOL CBCGPStatusBar::SetPaneText(int nIndex, LPCTSTR lpszNewText, BOOL)
{
    if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
    CString& text = m_panes[static_cast<size_t>(nIndex)].text;
    // A null text counts as an empty one.
    const CString newText = lpszNewText ? lpszNewText : u"";
    // The idle update sets the same text again and again: only a change is shown anew.
    if (text == newText && m_panes[static_cast<size_t>(nIndex)].label) return TRUE;
    text = newText;
    ShowPane(nIndex);
    return TRUE;
}

CString CBCGPStatusBar::GetPaneText(int nIndex) const
{
    return nIndex >= 0 && nIndex < GetCount() ? m_panes[static_cast<size_t>(nIndex)].text : CString();
}

void CBCGPStatusBar::SetPaneStyle(int nIndex, UINT nStyle)
{
    if (nIndex < 0 || nIndex >= GetCount()) return;
    // Replaces all the style bits, so a caller who wants to change one has to start from
    // GetPaneStyle.
    m_panes[static_cast<size_t>(nIndex)].style = nStyle;
    ShowPane(nIndex);
}

UINT CBCGPStatusBar::GetPaneStyle(int nIndex) const
{
    return nIndex >= 0 && nIndex < GetCount() ? m_panes[static_cast<size_t>(nIndex)].style : 0;
}

void CBCGPStatusBar::SetPaneWidth(int nIndex, int cx)
{
    if (nIndex < 0 || nIndex >= GetCount()) return;
    // Used as a minimum only: a pane still grows when its text needs more.
    m_panes[static_cast<size_t>(nIndex)].width = cx;
    ShowPane(nIndex);
}

void CBCGPStatusBar::SetPaneIcon(int nIndex, HICON hIcon)
{
    if (nIndex < 0 || nIndex >= GetCount()) return;
    m_panes[static_cast<size_t>(nIndex)].icon = hIcon;
    ShowPane(nIndex);
}

BOOL CBCGPStatusBar::GetItemRect(int nIndex, LPRECT lpRect) const
{
    auto* bar = qobject_cast<QStatusBar*>(GetWidget());
    if (!bar || !lpRect || nIndex < 0 || nIndex >= GetCount()) return FALSE;
    // The bar lays its panes out lazily; the rectangle must be the one shown.
    if (bar->layout()) bar->layout()->activate();
    const QWidget* label = m_panes[static_cast<size_t>(nIndex)].label;
    // Mapped to the bar, because a fixed label's own position is relative to its holder.
    const QRect r(label->mapTo(bar, QPoint(0, 0)), label->size());
    lpRect->left = r.left();
    lpRect->top = r.top();
    // A RECT's right and bottom lie just outside the area, while QRect::right() is the last column
    // inside: left 10 and width 50 give 60, not 59.
    lpRect->right = r.left() + r.width();
    lpRect->bottom = r.top() + r.height();
    return TRUE;
}

BOOL CBCGPStatusBar::SetTipText(int nIndex, LPCTSTR lpszTipText)
{
    if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
    // The tip is stored only on the label, so SetIndicators loses it together with the old panes.
    m_panes[static_cast<size_t>(nIndex)].label->setToolTip(Q(lpszTipText ? CString(lpszTipText) : CString()));
    return TRUE;
}

CString CBCGPStatusBar::GetTipText(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetCount()) return CString();
    const QString tip = m_panes[static_cast<size_t>(nIndex)].label->toolTip();
    return CString(reinterpret_cast<const TCHAR*>(tip.utf16()));
}

void CBCGPStatusBar::OnUpdateCmdUI(CCmdTarget* pTarget, BOOL bDisableIfNoHndler)
{
    for (int i = 0; i < GetCount(); ++i) {
        const UINT id = m_panes[static_cast<size_t>(i)].id;
        // Separators carry no command to ask about; the message pane's text comes through
        // SetPaneText instead.
        if (id == ID_SEPARATOR) continue;
        // A new object for each pane, so no state left by one pane's handler carries over to the
        // next.
        CBCGPStatusCmdUI ui(this, i);
        ui.m_nID = id;
        ui.m_nIndex = static_cast<UINT>(i);
        ui.DoUpdate(pTarget, bDisableIfNoHndler);
    }
}

LRESULT CBCGPStatusBar::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM)
{
    CWnd* target = GetParentFrame();
    if (!target) target = GetParent();
    if (target) OnUpdateCmdUI(target, static_cast<BOOL>(wParam));
    return 0;
}

// ---- toolbar buttons ------------------------------------------------------------------------

CBCGPToolbarButton::CBCGPToolbarButton(UINT uiID, int iImage, LPCTSTR lpszText)
    : m_nID(uiID), m_iImage(iImage), m_strText(lpszText ? lpszText : u"")
{
}

void CBCGPToolbarButton::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // Reading must follow this order exactly: the archive holds the values one after another,
        // without names.
        ar << m_nID << m_iImage << m_strText;
    } else {
        ar >> m_nID >> m_iImage >> m_strText;
    }
}

CBCGPColorMenuButton::CBCGPColorMenuButton() = default;
// Passes -1 for the image, so the button starts without one; the third argument is not used.
CBCGPColorMenuButton::CBCGPColorMenuButton(UINT uiCmdID, LPCTSTR lpszText, void*) : CBCGPToolbarButton(uiCmdID, -1, lpszText) {}

void CBCGPColorMenuButton::Serialize(CArchive& ar)
{
    // The base part comes first in both directions, so the colour follows the id, image and text
    // in the archive.
    CBCGPToolbarButton::Serialize(ar);
    if (ar.IsStoring()) ar << static_cast<UINT>(m_Color);
    else {
        // The colour was written as a UINT, so it is read through one and then assigned, which
        // keeps the stored width the same on both sides.
        UINT c = 0;
        ar >> c;
        m_Color = c;
    }
}
