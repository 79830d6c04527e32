/*
 * Builds a popup whose look is fixed before its window is set up: Show stores the image name, text
 * colour and version in a new dialog, and OnInitDialog reads them to fill the picture. The layout
 * is measured from the loaded bitmap, with a strip of kButtonRow pixels below it for the two
 * buttons. The support address is shared by all instances and read at click time, while a donation
 * click is handed on to the parent window.
 */
#include "AboutDlg.h"

#include <QAbstractButton>
#include <QIcon>
#include <QWidget>

#include "MainFrame.h"

#include "CoreTools.h"
#include "Resources.h"
#include "SplashDlg.h"
#include "private/IconPrivate.h"

IMPLEMENT_DYNCREATE(CAboutDlg, CBGPopupDlg)

namespace {
CString g_strSupportAddress;
constexpr int kButtonRow = 34;

CString Str(UINT id)
{
    CString s;
    s.LoadString(id);
    return s;
}
}  // namespace

BEGIN_MESSAGE_MAP(CAboutDlg, CBGPopupDlg)
ON_COMMAND(CAboutDlg::IDC_SUPPORT, OnSupport)
ON_COMMAND(CAboutDlg::IDC_DONATE, OnDonate)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(CWnd* pParent) : m_pParent(pParent)
{
    m_nIDTemplate = IDD;
    CMainFrame::EnsureResources();
}

void CAboutDlg::SetSupportAddress(LPCTSTR lpszAddress) { g_strSupportAddress = lpszAddress ? lpszAddress : u""; }

CAboutDlg* CAboutDlg::Show(CWnd* pMainWnd, LPCTSTR lpszImage, COLORREF clrText, LPCTSTR lpszVersion, int nAnimation)
{
    auto* dlg = new CAboutDlg(pMainWnd);
    if (lpszImage && *lpszImage) dlg->SetBitmapName(lpszImage);
    dlg->SetTextColor(clrText);
    dlg->SetVersion(lpszVersion);
    if (!CBGPopupWindow::PopupCenter(dlg, IDD, pMainWnd, TRUE, nAnimation, 13, 0, 1, 3000)) return nullptr;
    if (dlg->GetPicture().GetSafeHwnd())
        dlg->RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    return dlg;
}

BOOL CAboutDlg::OnInitDialog()
{
    CBCGPPopupDlg::OnInitDialog();
    const UINT id = CSplashDlg::GetSplashImageId(m_strBitmapName);
    m_wndPicture.LoadBitmapW(id ? MAKEINTRESOURCE(id) : nullptr, FALSE);
    m_wndPicture.SetTextColor(m_clrText);
    m_wndPicture.SetVersion(m_strVersion);
    CSize size = m_wndPicture.GetBitmapSize();
    // Without a usable bitmap size the layout falls back to 480 x 270, which gives a popup of 480
    // x 304 (270 + 34) with the support button from y 274 to 300.
    if (size.cx <= 0 || size.cy <= 0) size = CSize(480, 270);
    m_wndPicture.Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, size.cx, size.cy), this, IDC_PICTURE);
    m_wndSupport.Create(Str(IDC_SUPPORT), WS_CHILD | WS_VISIBLE, CRect(8, size.cy + 4, 120, size.cy + kButtonRow - 4),
                        this, IDC_SUPPORT);
    m_wndDonate.Create(u"", WS_CHILD | WS_VISIBLE,
                       CRect(size.cx - 40, size.cy + 2, size.cx - 8, size.cy + kButtonRow - 2), this, IDC_DONATE);
    m_wndDonate.SetFlatStyle(CBCGPButton::BUTTONSTYLE_NOBORDERS);
    m_wndDonate.SetTransparent(TRUE);
    // The icon and tooltip need a Qt button behind the control; with another kind of widget both
    // are left out and the rest of the dialog still works.
    if (auto* b = qobject_cast<QAbstractButton*>(m_wndDonate.GetWidget())) {
        QIcon icon;
        const QIcon normal = IconOf(LoadIcon(ThisModuleResourceHandle(), MAKEINTRESOURCE(586)));
        const QIcon hot = IconOf(LoadIcon(ThisModuleResourceHandle(), MAKEINTRESOURCE(587)));
        icon.addPixmap(normal.pixmap(24, 24), QIcon::Normal);
        icon.addPixmap(hot.pixmap(24, 24), QIcon::Active);
        b->setIcon(icon);
        b->setIconSize(QSize(24, 24));
        b->setToolTip(QString::fromUtf16(Str(IDC_DONATE).GetString()));
    }
    if (QWidget* w = GetWidget()) w->setFixedSize(size.cx, size.cy + kButtonRow);
    return TRUE;
}

void CAboutDlg::OnSupport()
{
    if (!g_strSupportAddress.IsEmpty()) CCoreTools::ShellOpenFile(g_strSupportAddress);
}

void CAboutDlg::OnDonate()
{
    // Posted, not sent, so this handler returns without waiting for the main window to act on the
    // command; a parent whose window is gone is skipped.
    if (m_pParent && IsWindow(m_pParent->GetSafeHwnd())) m_pParent->PostMessage(WM_COMMAND, IDC_DONATE, 0);
}
