/*
 * Shows a list of recordings as owner-drawn rows and reports clicks, commands and dropped EPG
 * events to the parent window. FillRecordList stores pointers to the caller's records as item data
 * and notes them in m_items; readers go through GetRecord, which accepts only noted pointers, and
 * painting works on a copy made under the list's and the source's locks. Row height and text
 * positions both come from sizes that MeasureItem takes with four fonts derived from the list's
 * font, so a font change measures again. Drops arrive through a Qt event filter and leave as a
 * posted message.
 */
#include "ListBoxRecInfo.h"

#include <cmath>

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QWidget>

#include "CBGWindowUpdateLocker.h"
#include "Channel.h"
#include "CoreTools.h"
#include "DragDropObject.h"
#include "ListBoxEPG.h"
#include "LocalAutoMutex.h"
#include "OleDateTime.h"
#include "PIconImageCache.h"
#include "Trace.h"

// Registered by name, so a receiver has to compare against this run-time value and cannot use it
// as a case label.
const UINT WM_LISTBOXRECINFO_ONDROP = RegisterWindowMessage(u"CListBoxRecInfo::OnDrop");

IMPLEMENT_DYNAMIC(CListBoxRecInfo, CBGListBox)

BEGIN_MESSAGE_MAP(CListBoxRecInfo, CBGListBox)
ON_WM_CREATE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_KEYDOWN()
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
ON_MESSAGE(WM_SETFONT, OnSetFontMessage)
END_MESSAGE_MAP()

// Carries the widget's drag events to the list box's drop side.
class RecInfoDropFilter : public QObject {
public:
    explicit RecInfoDropFilter(CListBoxRecInfo* pList) : m_pList(pList) {}
    // The three drag events return true whether accepted or refused, which keeps Qt from handling
    // them a second time in the widget itself.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto* e = static_cast<QDragEnterEvent*>(event);
            if (m_pList->OnDragEnter(e->mimeData()) == DROPEFFECT_COPY) {
                e->setDropAction(Qt::CopyAction);
                e->accept();
            } else {
                e->ignore();
            }
            return true;
        }
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            if (m_pList->OnDragOver(e->mimeData()) == DROPEFFECT_COPY) {
                e->setDropAction(Qt::CopyAction);
                e->accept();
            } else {
                e->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            if (m_pList->OnDrop(e->mimeData())) {
                e->setDropAction(Qt::CopyAction);
                e->accept();
            } else {
                e->ignore();
            }
            return true;
        }
        default: return QObject::eventFilter(watched, event);
        }
    }

private:
    CListBoxRecInfo* m_pList;
};

namespace {
CString Load(UINT id)
{
    CString s;
    s.LoadString(id);
    return s;
}

// A font of the description, bold, its height and width scaled by num/den (toward zero).
void MakeScaled(CFont& font, LOGFONTW lf, int hNum, int hDen, int wNum, int wDen)
{
    // Multiplying before dividing keeps the fraction until the end: a height of -13 scaled by 5/6
    // gives -65/6, thus -10. The sign survives, so a character height stays a character height.
    lf.lfHeight = lf.lfHeight * hNum / hDen;
    lf.lfWidth = lf.lfWidth * wNum / wDen;
    lf.lfWeight = 700;
    // The old font must be released first, because CreateFontIndirect attaches its result to an
    // empty CFont; MakeFonts runs again after each font change.
    font.DeleteObject();
    font.CreateFontIndirect(&lf);
}

// The second of a date by its parts; -1 everywhere when it cannot be split.
struct DateParts {
    int y = -1, mo = -1, d = -1, h = -1, mi = -1, s = -1;
    explicit DateParts(double date)
    {
        SYSTEMTIME st{};
        if (!VariantTimeToSystemTime(date, &st)) return;
        y = st.wYear;
        mo = st.wMonth;
        d = st.wDay;
        h = st.wHour;
        mi = st.wMinute;
        s = st.wSecond;
    }
    // Milliseconds are left out, so two doubles that differ by a rounding error still match. Two
    // dates that cannot be split also compare equal.
    bool operator==(const DateParts& o) const
    {
        return y == o.y && mo == o.mo && d == o.d && h == o.h && mi == o.mi && s == o.s;
    }
};
}  // namespace

CListBoxRecInfo::CListBoxRecInfo() : m_cfEPG(0), m_bFonts(FALSE), m_pDropFilter(nullptr)
{
    // The array index is the record's audio value: 0 to 3 map to strings 4026 to 4029.
    for (int i = 0; i < 4; ++i) m_strAudio[i] = Load(4026 + i);
    m_strAudioLine = Load(4030);
    m_strPeriodDaily = Load(4047);
    m_strPeriodWeekly = Load(4048);
    m_strPeriodMonthly = Load(4049);
    // The index is the value of GetBlockBuster, and the string numbers do not follow its order.
    m_strBlockBuster[0] = Load(4035);
    m_strBlockBuster[1] = Load(4033);
    m_strBlockBuster[2] = Load(4034);
    m_strLength = Load(4098);
    m_strShutdownNo = Load(4037);
    m_strShutdownYes = Load(4036);
}

CListBoxRecInfo::~CListBoxRecInfo()
{
    // The window goes first, while the filter and the members its messages may use still exist.
    if (m_hWnd) DestroyWindow();
    delete m_pDropFilter;
}

BOOL CListBoxRecInfo::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    // The fixed styles are added to the caller's, so none of them can be switched off.
    // LBS_NOINTEGRALHEIGHT keeps the requested height instead of cutting it to whole rows.
    const DWORD style = dwStyle | WS_CHILD | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_OWNERDRAWVARIABLE |
                        LBS_WANTKEYBOARDINPUT | LBS_NOINTEGRALHEIGHT;
    return CWnd::CreateEx(0, nullptr, nullptr, style, rect, pParentWnd, nID);
}

int CListBoxRecInfo::OnCreate(LPCREATESTRUCT)
{
    PreSubclassWindow();
    UpdateRowHeights();
    return 0;
}

void CListBoxRecInfo::PreSubclassWindow()
{
    // The drop side: the list's widget and the area its items are painted in take drops.
    QWidget* w = GetWidget();
    // The null test on the filter lets this method run more than once, as OnCreate also calls it
    // directly, without installing a second filter.
    if (w && !m_pDropFilter) {
        m_pDropFilter = new RecInfoDropFilter(this);
        w->setAcceptDrops(true);
        w->installEventFilter(m_pDropFilter);
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            area->viewport()->setAcceptDrops(true);
            area->viewport()->installEventFilter(m_pDropFilter);
        }
    }
    m_cfEPG = static_cast<WORD>(RegisterWindowMessage(CListBoxEPG::GetClipboardFormatGUID()));
    m_strMimeType = CListBoxEPG::GetClipboardMimeType();
}

LRESULT CListBoxRecInfo::OnSetFontMessage(WPARAM wParam, LPARAM lParam)
{
    // The default handling must come first, since MakeFonts derives its fonts from the list's
    // current font.
    const LRESULT r = DefWindowProc(WM_SETFONT, wParam, lParam);
    // New fonts follow the list's new font.
    m_bFonts = FALSE;
    UpdateRowHeights();
    return r;
}

void CListBoxRecInfo::MakeFonts()
{
    // FontA keeps the list font's size, FontB has 5/6 of it, FontC 3/2, and FontD doubles the
    // height at unchanged width.
    const LOGFONTW lf = GetCurrentLogFont();
    MakeScaled(m_FontA, lf, 1, 1, 1, 1);
    MakeScaled(m_FontB, lf, 5, 6, 5, 6);
    MakeScaled(m_FontC, lf, 3, 2, 3, 2);
    MakeScaled(m_FontD, lf, 2, 1, 1, 1);
    m_bFonts = TRUE;
}

void CListBoxRecInfo::MeasureItem(UINT& nItemWidth, UINT& nItemHeight)
{
    if (!m_bFonts) MakeFonts();
    // The tiny image only supplies a device context to measure with; nothing is painted on it.
    QImage surface(4, 4, QImage::Format_ARGB32_Premultiplied);
    {
        CDC dc(&surface);
        const HGDIOBJ old = dc.SelectFont(m_FontA.GetSafeHandle());
        m_sizeDate = dc.GetTextExtent(u"00.00.0000");
        dc.SelectFont(m_FontC.GetSafeHandle());
        m_sizeC = dc.GetTextExtent(m_sDummyText);
        dc.SelectFont(m_FontD.GetSafeHandle());
        m_sizeD = dc.GetTextExtent(m_sDummyText);
        dc.SelectFont(m_FontB.GetSafeHandle());
        m_sizeB = dc.GetTextExtent(m_sDummyText);
        dc.SelectFont(old);
    }
    nItemWidth = static_cast<UINT>(m_sizeC.cx + 2);
    // Must agree with OnDrawItemContent: one line in FontD, one in FontC, two in FontA and four in
    // FontB. The 8 is a margin of 2 above and 2 below plus a gap of 1 after each of the four small
    // lines.
    nItemHeight = static_cast<UINT>(m_sizeD.cy + m_sizeC.cy + 4 * m_sizeB.cy + 2 * m_sizeDate.cy + 8);
}

void CListBoxRecInfo::UpdateRowHeights()
{
    if (!m_hWnd) return;
    UINT cx = 0, cy = 0;
    MeasureItem(cx, cy);
    SetItemHeight(0, cy);
}

// The rows refer to the caller's records without copying them, so the records must stay alive
// until the list is refilled or cleared. The list's mutex is taken before the source's, the same
// order as in CopyRecord; reversing one of them could deadlock.
void CListBoxRecInfo::FillRecordList(CRecordInfoArray* pRecordList)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    CBGWindowUpdateLocker updateLock(GetSafeHwnd());
    ResetContent();
    m_items.clear();
    // Reset before the early return, so that a null list leaves no lock of the previous source
    // behind.
    m_pSourceLock = nullptr;
    if (!pRecordList || !m_hWnd) return;
    m_pSourceLock = pRecordList->GetSyncObject();
    CLocalAutoMutex listLock(m_pSourceLock, 0);
    for (int i = 0; i < pRecordList->GetSize(); ++i) {
        CRecordInfo* pInfo = pRecordList->GetAt(i);
        if (!pInfo) continue;
        CLocalAutoMutex itemLock(GetMutex(), 0);
        // The text stays empty because drawing takes its content from the item data. A negative
        // result means the row was not added, and the record is then not noted in m_items either.
        const int n = static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"")));
        if (n < 0) continue;
        SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(pInfo));
        m_items.insert(pInfo);
    }
}

void CListBoxRecInfo::ClearRecordList()
{
    CLocalAutoMutex lock(GetMutex(), 0);
    CBGListBox::ResetContent();
    m_items.clear();
    m_pSourceLock = nullptr;
}

// The copy is made while both locks are held, so the caller can go on using it after they are
// released. On FALSE the output is left untouched.
BOOL CListBoxRecInfo::CopyRecord(int nIndex, CRecordInfo& out)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    CRecordInfo* pInfo = GetRecord(nIndex);
    if (!pInfo) return FALSE;
    CLocalAutoMutex sourceLock(m_pSourceLock, 0);
    out = *pInfo;
    return TRUE;
}

CRecordInfo* CListBoxRecInfo::GetRecord(int nIndex) const
{
    if (!m_hWnd || nIndex < 0 || nIndex >= GetCount()) return nullptr;
    const DWORD_PTR data = GetItemData(nIndex);
    // LB_ERR signals a failed read, and zero is a row that has no record yet.
    if (data == static_cast<DWORD_PTR>(LB_ERR) || !data) return nullptr;
    auto* pInfo = reinterpret_cast<CRecordInfo*>(data);
    // The pointer is only looked up, not dereferenced, so a value that FillRecordList did not
    // store yields null.
    return m_items.count(pInfo) ? pInfo : nullptr;
}

int CListBoxRecInfo::GetSelectedRecord(CRecordInfo& out)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    // Without a window the index is -1, which GetRecord rejects, so the caller gets 0 and a record
    // marked invalid.
    if (CopyRecord(m_hWnd ? GetCurSel() : -1, out)) return 1;
    out.SetInvalid();
    return 0;
}

CRecordInfo* CListBoxRecInfo::GetSelectedRecordPtr()
{
    CLocalAutoMutex lock(GetMutex(), 0);
    return GetRecord(m_hWnd ? GetCurSel() : -1);
}

int CListBoxRecInfo::SelectRecordByStart(DATE dtStart, LPCTSTR pszChannelID)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    if (!m_hWnd) return -1;
    // A null channel clears the selection; LB_SETCURSEL answers -1 with LB_ERR, so the result is
    // -1 here too.
    if (!pszChannelID) return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(-1)));
    const DateParts wanted(dtStart);
    int last = -1;
    for (int i = 0; i < GetCount(); ++i) {
        CRecordInfo* pInfo = GetRecord(i);
        if (!pInfo || pInfo->GetChannelID() != CString(pszChannelID)) continue;
        if (!(DateParts(pInfo->GetStartTime()) == wanted)) continue;
        SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i));
        // The search goes on after a hit, so with several matches the last one stays selected and
        // is returned. Without a match the old selection remains and the result is -1.
        last = i;
    }
    return last;
}

int CListBoxRecInfo::SelectRecord(const CRecordInfo* pRecord)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    if (!m_hWnd) return -1;
    if (!pRecord) {
        SendMessage(LB_SETCURSEL, static_cast<WPARAM>(-1));
        return -1;
    }
    for (int i = 0; i < GetCount(); ++i) {
        // Compares addresses, not contents: a copy from CopyRecord or GetSelectedRecord is not
        // found. A miss returns -1 and leaves the selection as it was.
        if (GetRecord(i) == pRecord) {
            SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i));
            return i;
        }
    }
    return -1;
}

// An ID with colons becomes underscored and loses one trailing underscore: "1:0:19:" gives
// "1_0_19". Without colons the last nine characters are the key, so "1234567890123" gives
// "567890123", and a shorter ID is returned whole.
CString CListBoxRecInfo::GetLogoKey(LPCTSTR pszChannelID)
{
    CString id(pszChannelID ? pszChannelID : u"");
    if (id.Find(u':') >= 0) {
        id.Replace(u":", u"_");
        if (!id.IsEmpty() && id[id.GetLength() - 1] == u'_') id = id.Left(id.GetLength() - 1);
        return id;
    }
    return id.IsEmpty() ? id : id.Right(9);
}

// Scales the image to the line height and then limits the width to 75, centring what became lower.
// A 200x50 image in a line of 40 first becomes 160x40, then 75x18, moved down by 11. Sizes of zero
// or less give an empty rectangle at the line's corner, which also avoids dividing by zero.
CRect CListBoxRecInfo::GetLogoRect(CSize sizeImage, const CRect& rcLine, int nLineHeight)
{
    if (sizeImage.cx <= 0 || sizeImage.cy <= 0 || nLineHeight <= 0)
        return CRect(rcLine.left, rcLine.top, rcLine.left, rcLine.top);
    const double factor = static_cast<double>(nLineHeight) / sizeImage.cy;
    int cx = static_cast<int>(sizeImage.cx * factor + 0.5);
    int cy = static_cast<int>(sizeImage.cy * factor + 0.5);
    int top = rcLine.top;
    if (cx > 75) {
        cy = static_cast<int>(cy * (75.0 / cx));
        cx = 75;
        top += (nLineHeight - cy) / 2;
    }
    return CRect(rcLine.left, top, rcLine.left + cx, top + cy);
}

void CListBoxRecInfo::BuildDetailLines(const CRecordInfo& info, CString lines[6]) const
{
    // Dates count in days, so corrections in minutes are multiplied by 1/1440 before they are
    // added.
    const double minute = 1.0 / 1440.0;
    const double start = info.GetStartTime() + info.GetKorrekturStart() * minute;
    const double end = info.GetStartTime() + info.GetDuration() + info.GetKorrekturEnd() * minute;
    CString period;
    switch (info.GetPeriod()) {
    case 1: period = m_strPeriodDaily; break;
    case 4: period = m_strPeriodWeekly; break;
    case 8: period = m_strPeriodMonthly; break;
    default: break;
    }
    lines[0].Format(u"%s - %s %s", CCoreTools::GetFormatedDateTimeString(start, 2).GetString(),
                    CCoreTools::GetFormatedTimeString(end, 2).GetString(), period.GetString());
    // Whole minutes of the duration, half a second either way.
    const double durationMinutes = info.GetDuration() * 1440.0;
    // The half second absorbs floating-point error before the cut: 89.9999 minutes count as 90,
    // while 89.5 still counts as 89.
    const long whole = static_cast<long>(durationMinutes + (durationMinutes >= 0 ? 0.5 : -0.5) / 60.0);
    // An earlier start lengthens the recording, hence the minus: 90 minutes with corrections of -5
    // and +10 give 105. The value is a double, so the loaded format text needs a floating-point
    // placeholder.
    const double length = static_cast<double>(whole - info.GetKorrekturStart() + info.GetKorrekturEnd());
    lines[1].Format(m_strLength, length);
    const int audio = info.GetAudioRecord();
    lines[2].Empty();
    // The range test guards the array access; for other values the line stays empty but still
    // takes up its place in the row.
    if (audio >= 0 && audio <= 3) lines[2].Format(m_strAudioLine, m_strAudio[audio].GetString());
    lines[3].Format(Load(4031), info.GetKorrekturStart(), info.GetKorrekturEnd());
    const int bb = info.GetBlockBuster();
    lines[4].Empty();
    if (bb >= 0 && bb <= 2) lines[4].Format(Load(4032), m_strBlockBuster[bb].GetString());
    lines[5].Format(Load(4038), (info.GetShutdownPC() == 1 ? m_strShutdownYes : m_strShutdownNo).GetString(),
                    (info.GetShutdownBox() == 1 ? m_strShutdownYes : m_strShutdownNo).GetString());
}

void CListBoxRecInfo::OnDrawItemContent(CDC* pDC, CRect rect, int nIndex)
{
    if (!pDC) return;
    const CRect rcItem = rect;
    CRect rc = rect;
    rc.InflateRect(-4, -2);
    // Painting from a private copy means the source list is not locked while text and logo are
    // drawn.
    CRecordInfo copy;
    const CRecordInfo* pInfo = nullptr;
    if (nIndex < static_cast<int>(SendMessage(LB_GETCOUNT)) && CopyRecord(nIndex, copy)) pInfo = &copy;
    pDC->SetBkMode(TRANSPARENT);
    if (!pInfo) return;
    // The m_size values used below are set in MeasureItem, so it has to run before the first line
    // is placed.
    if (!m_bFonts) {
        UINT cx = 0, cy = 0;
        MeasureItem(cx, cy);
    }
    CBGListBox::OnDrawItemContent(pDC, rect, nIndex);
    const HGDIOBJ oldFont = pDC->SelectFont(m_FontD.GetSafeHandle());

    const CPIconImageCache& cache = CChannel::GetPIconImageCache();
    const BOOL bLogos = cache.IsCachePathEnabled();
    if (bLogos) {
        const CString key = GetLogoKey(pInfo->GetChannelID());
        CPIconImage* pImage = CChannel::GetPIconImageCache().GetPIconImage(pInfo->GetChannelName(), key);
        // A channel without a loaded logo gets the common placeholder image, if that one is
        // loaded.
        if (!pImage || !pImage->IsLoaded()) pImage = CPIconImageCache::GetUnknownImage();
        if (pImage && pImage->IsLoaded()) {
            const CRect rcLogo =
                GetLogoRect(pImage->GetImageSize(), CRect(rc.left, rc.top, rc.right, rc.top + m_sizeD.cy), m_sizeD.cy);
            pImage->DrawImage(pDC, rcLogo, 1);
        }
    }
    if (pInfo->IsRecordPending()) pDC->SetTextColor(BGKitColors::GrayText());

    // DrawText reads an ampersand as an underline mark unless DT_NOPREFIX is given, so names and
    // titles pass through these helpers first. DoubleAmp has to stay last, or the other steps
    // would work on its result.
    auto filtered = [](const CString& text) {
        return CCoreTools::DoubleAmp(CCoreTools::RemoveQuot(CCoreTools::RemoveAmp(text, 1)));
    };
    // The indent of 77 is the widest logo, 75, plus 2. It depends on the cache setting and not on
    // a logo being found, so the names line up across rows.
    CRect line(rc.left + (bLogos ? 77 : 0), rc.top, rc.right, rc.top + m_sizeD.cy);
    if (!pInfo->GetChannelName().IsEmpty())
        pDC->DrawText(filtered(pInfo->GetChannelName()), line, DT_SINGLELINE | DT_LEFT);
    rc.top += m_sizeD.cy;
    pDC->SelectFont(m_FontC.GetSafeHandle());
    line = CRect(rc.left, rc.top, rc.right, rc.top + m_sizeC.cy);
    if (!pInfo->GetTitel().IsEmpty()) pDC->DrawText(filtered(pInfo->GetTitel()), line, DT_SINGLELINE | DT_LEFT);
    rc.top += m_sizeC.cy;

    CString lines[6];
    BuildDetailLines(*pInfo, lines);
    pDC->SelectFont(m_FontA.GetSafeHandle());
    pDC->DrawText(lines[0], CRect(rc.left, rc.top, rc.right, rc.top + m_sizeDate.cy), DT_SINGLELINE | DT_LEFT);
    rc.top += m_sizeDate.cy;
    pDC->DrawText(lines[1], CRect(rc.left, rc.top, rc.right, rc.top + m_sizeDate.cy), DT_SINGLELINE | DT_LEFT);
    rc.top += m_sizeDate.cy;
    pDC->SelectFont(m_FontB.GetSafeHandle());
    for (int i = 2; i < 6; ++i) {
        pDC->DrawText(lines[i], CRect(rc.left, rc.top, rc.right, rc.top + m_sizeB.cy), DT_SINGLELINE | DT_LEFT);
        // The extra 1 is the gap that MeasureItem counts four times in its 8; changing it here
        // alone would push the last line out of the row.
        rc.top += m_sizeB.cy + 1;
    }
    pDC->SelectFont(oldFont);
    if (m_bHasFocus && nIndex == static_cast<int>(SendMessage(LB_GETCURSEL))) pDC->DrawFocusRect(rcItem);
}

void CListBoxRecInfo::NotifyParent(UINT nCode, CPoint point)
{
    CWnd* parent = GetParent();
    if (!parent) return;
    RECINFO_NOTIFY note{};
    note.hdr.hwndFrom = m_hWnd;
    note.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    note.hdr.code = nCode;
    note.x = point.x;
    note.y = point.y;
    // The structure lives on the stack, which works because SendMessage returns only after the
    // parent has handled it; the parent must not keep the pointer. WPARAM is 0, so the control's
    // ID is found in the header alone.
    parent->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note));
}

void CListBoxRecInfo::OnLButtonDown(UINT nFlags, CPoint point)
{
    CBGListBox::OnLButtonDown(nFlags, point);
    NotifyParent(WM_LBUTTONDOWN, point);
}

// The casts to short keep the sign: 0xFFFF becomes -1, which occurs for a menu opened by keyboard
// and for screens left of or above the main one.
LRESULT CListBoxRecInfo::OnContextMenu(WPARAM, LPARAM lParam)
{
    // The notification is the list's menu; passing the request on would open the panel's as well.
    NotifyParent(WM_CONTEXTMENU, CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))));
    return 0;
}

void CListBoxRecInfo::OnKeyDown(UINT nChar, UINT, UINT)
{
    // The list handles the key first, so the selection tested below is the one that results from
    // it.
    Default();
    if (nChar == VK_DELETE && GetSelectedRecordPtr()) {
        if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, 4045, 0);
    }
}

void CListBoxRecInfo::OnLButtonDblClk(UINT, CPoint)
{
    // Needs a selected record, so a double-click with nothing selected sends no command. The
    // parent finishes its work before the list's default handling runs.
    if (GetSelectedRecordPtr()) {
        if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, 4046, 0);
    }
    Default();
}

DWORD CListBoxRecInfo::OnDragEnter(const QMimeData* pData)
{
    // Looks at the offered format only; the content is not decoded until OnDrop. Null data is
    // refused.
    return pData && pData->hasFormat(QString::fromUtf16(m_strMimeType.GetString())) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

DWORD CListBoxRecInfo::OnDragOver(const QMimeData* pData) { return OnDragEnter(pData); }

BOOL CListBoxRecInfo::OnDrop(const QMimeData* pData)
{
    if (OnDragEnter(pData) != DROPEFFECT_COPY) return FALSE;
    const QByteArray bytes = pData->data(QString::fromUtf16(m_strMimeType.GetString()));
    if (bytes.isEmpty()) return FALSE;
    CObject* pObject = CDragDropObject::DeserializeDragAndDrop(reinterpret_cast<const BYTE*>(bytes.constData()),
                                                               static_cast<size_t>(bytes.size()), TRUE);
    if (!pObject) return FALSE;
    // The type test must precede the static_cast below. The decoded object belongs to this method,
    // which deletes it on both paths.
    if (!pObject->IsKindOf(RUNTIME_CLASS(CEPG))) {
        delete pObject;
        CTRACE(CTRACE_LEVEL_FAILURE, u"CListBoxRecInfo::OnDrop: the dropped object is no EPG event");
        return FALSE;
    }
    m_DroppedEPG = *static_cast<CEPG*>(pObject);
    delete pObject;
    if (m_DroppedEPG.IsMarked()) return FALSE;
    CWnd* parent = GetParent();
    if (!parent) return FALSE;
    // PostMessage returns before the parent reads the event, so the pointer refers to a member and
    // not to a local. The parent should copy it promptly, as the next drop overwrites it.
    parent->PostMessage(WM_LISTBOXRECINFO_ONDROP, 0, reinterpret_cast<LPARAM>(&m_DroppedEPG));
    return TRUE;
}
