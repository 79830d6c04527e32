/*
 * Builds a frameless splash window from a header line and a picture beneath it, and works out
 * which picture and text colour belong to a start counter. Picture name, version and text colour
 * are read once in OnInitDialog, so they have to be set before the window is created; progress
 * texts take effect only once the header window exists. Each accepted progress text is painted at
 * once and does not wait for the message loop.
 */
#include "SplashDlg.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include "MainFrame.h"

#include "SysColor.h"

IMPLEMENT_DYNAMIC(CSplashDlg, CBGDialog)

namespace {
const TCHAR* const kSplashNames[6] = {u"Splash1", u"Splash2", u"Splash3", u"Splash4", u"Splash5", u"Splash6"};
// The splash pictures' image resources, in name order.
constexpr UINT kSplashImageBase = 3101;
constexpr int kHeaderHeight = 24;
}  // namespace

BEGIN_MESSAGE_MAP(CSplashDlg, CBGDialog)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CSplashDlg::CSplashDlg() : m_wndHeader(GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE))
{
    m_nIDTemplate = IDD;
    CMainFrame::EnsureResources();
}

// The window goes while the header and picture members still exist; they are destroyed after this
// body.
CSplashDlg::~CSplashDlg()
{
    if (m_hWnd) DestroyWindow();
}

CString CSplashDlg::GetSplashImage(int nStartCounter, COLORREF& clrText)
{
    int rest = nStartCounter % 6;
    if (rest < 0) rest = 0;
    // Counter 14 gives rest 2, which is "Splash3" with black text; counter -1 gives rest -1 and so
    // "Splash1" with white text.
    clrText = (rest == 2 || rest == 4) ? RGB(0, 0, 0) : RGB(255, 255, 255);
    return kSplashNames[rest];
}

UINT CSplashDlg::GetSplashImageId(LPCTSTR lpszName)
{
    if (!lpszName) return 0;
    for (UINT i = 0; i < 6; ++i) {
        // The position in the table is also the offset of the resource: "Splash4" gives 3101 + 3 =
        // 3104.
        if (CString(lpszName) == kSplashNames[i]) return kSplashImageBase + i;
    }
    return 0;
}

BOOL CSplashDlg::OnInitDialog()
{
    CBGDialog::OnInitDialog();
    EnableVisualManagerStyle(TRUE, TRUE);
    QWidget* w = GetWidget();
    // Qt hides a visible widget when its flags change, so this comes before ShowWindow.
    if (w) w->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    // A missing picture leaves the window empty but it still opens.
    const UINT id = GetSplashImageId(m_strBitmapName);
    m_wndPicture.LoadBitmapW(id ? MAKEINTRESOURCE(id) : nullptr, FALSE);
    m_wndPicture.SetVersion(m_strVersion);
    m_wndPicture.SetTextColor(m_clrText);
    CSize size = m_wndPicture.GetBitmapSize();
    // Without a usable picture the window is 480 wide and 24 + 270 = 294 high.
    if (size.cx <= 0 || size.cy <= 0) size = CSize(480, 270);
    CRect header(0, 0, size.cx, kHeaderHeight);
    CRect picture(0, kHeaderHeight, size.cx, kHeaderHeight + size.cy);
    m_wndHeader.Create(m_strHeader, WS_CHILD | WS_VISIBLE, header, this, IDC_HEADER);
    m_wndPicture.Create(nullptr, WS_CHILD | WS_VISIBLE, picture, this, IDC_PICTURE);
    if (w) {
        w->setFixedSize(size.cx, kHeaderHeight + size.cy);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(0, 0, size.cx, kHeaderHeight + size.cy), 7.5, 7.5);
        w->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
        // Centred on the screen.
        if (const QScreen* screen = w->screen()) w->move(screen->availableGeometry().center() - w->rect().center());
    }
    ShowWindow(SW_SHOW);
    RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    return TRUE;
}

void CSplashDlg::SetProgressText(LPCTSTR lpszText)
{
    if (!lpszText || !m_wndHeader.GetSafeHwnd()) return;
    m_strHeader = CString(u"  ") + lpszText;
    m_wndHeader.SetText(m_strHeader);
    m_wndHeader.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

// Includes the two leading blanks once a text has been set.
CString CSplashDlg::GetProgressText() const { return m_strHeader; }

void CSplashDlg::OnLButtonDown(UINT, CPoint)
{
    // A click puts the splash away for the rest of the start-up.
    ShowWindow(SW_HIDE);
}
