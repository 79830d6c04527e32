/*
 * Fills the panel with a browser child window and points it at the receiver's web server or at
 * BROWSER_HOME, depending on the receiver's state. Activation and several level notices end in
 * NavigateToReceiver, which requests the receiver's page, or falls back to the home page while the
 * receiver is offline or booting, and refreshes the navigation lock either way. OnInitialUpdate
 * creates the browser; before that, or after a failed creation, the handlers skip it. Credentials
 * reach the browser through TakeCredentials, so a notice that may change them has to call it
 * before navigating.
 */
#include "PortalixPanel.h"

#include "CBGWaitCursor.h"
#include "CoreTools.h"
#include "FenestroModule.h"
#include "Menu.h"
#include "NuvViewPanelGuards.h"
#include "PluginShell.h"
#include "ReceiverSettings.h"
#include "Resources.h"

#ifndef WM_ERASEBKGND
#define WM_ERASEBKGND 0x0014
#endif

BEGIN_MESSAGE_MAP(CPortalixPanel, CNuvViewPanel)
ON_WM_SIZE()
ON_MESSAGE(WM_ERASEBKGND, OnEraseBkgnd)
ON_REGISTERED_MESSAGE(WM_HTMLVIEW_NOTIFY, OnHtmlContextMenu)
ON_COMMAND(ID_PORTALIX_REFRESH, OnRefresh)
ON_UPDATE_COMMAND_UI(ID_PORTALIX_PANEL, OnUpdatePanel)
ON_UPDATE_COMMAND_UI(ID_PORTALIX_REFRESH, OnUpdateRefresh)
END_MESSAGE_MAP()

CPortalixPanel::CPortalixPanel(CPluginCtrl* pControl) : m_pControl(pControl) {}

// Settings that fail to load count as a refusal; the flag is then not even looked at.
BOOL CPortalixPanel::IsOwnCertificateAccepted()
{
    CReceiverSettings settings;
    return settings.LoadSettings() && settings.IsAcceptOwnCertificate();
}

// Uses m_pHtmlView without a test, so the caller checks the pointer first. No window is needed,
// which lets OnInitialUpdate call it before Create.
void CPortalixPanel::TakeCredentials()
{
    m_pHtmlView->SetUser(GetHttpUser());
    m_pHtmlView->SetPWD(GetHttpPWD());
}

void CPortalixPanel::OnInitialUpdate()
{
    CNuvViewPanel::OnInitialUpdate();
    // A repeated call keeps the existing browser and merely wires and sizes it again.
    if (!m_pHtmlView) {
        m_pHtmlView = static_cast<CBGHtmlView*>(RUNTIME_CLASS(CBGHtmlView)->CreateObject());
        if (m_pHtmlView) {
            // Credentials and certificate permission are set before the first Navigate2. The
            // permission is read just here, so a setting changed later does not reach a browser
            // that already exists.
            TakeCredentials();
            m_pHtmlView->AllowUnknownCertificate(IsOwnCertificateAccepted());
            if (!m_pHtmlView->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 1)) {
                delete m_pHtmlView;
                m_pHtmlView = nullptr;
                return;
            }
            m_pHtmlView->SetSilent(TRUE);
            m_pHtmlView->Navigate2(BROWSER_HOME);
        }
    }
    if (IsWebViewValid()) {
        m_pHtmlView->OnInitialUpdate();
        m_pHtmlView->SetNotifyWindow(GetSafeHwnd());
        CRect rc;
        // Create was given an empty rectangle, so the browser gets its real size here instead of
        // waiting for the next WM_SIZE.
        GetClientRect(&rc);
        m_pHtmlView->MoveWindow(0, 0, rc.Width(), rc.Height());
    }
    ResetContentChanged();
}

void CPortalixPanel::OnDraw(CDC*) {}

void CPortalixPanel::BeforePanelDestroy()
{
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    CNuvViewPanel::BeforePanelDestroy();
}

void CPortalixPanel::OnSize(UINT, int cx, int cy)
{
    if (IsWebViewValid()) m_pHtmlView->MoveWindow(0, 0, cx, cy, TRUE);
}

LRESULT CPortalixPanel::OnEraseBkgnd(WPARAM, LPARAM) { return FALSE; }

BOOL CPortalixPanel::NavigateToReceiver()
{
    CBGWaitCursor wait(GetSafeHwnd(), this);
    if (!IsWebViewValid()) return FALSE;
    if (!IsReceiverOnline() || IsReceiverBooting()) {
        UpdateNavigationLock();
        // Shares the way out with a real deactivation, base class part included, which ends on
        // BROWSER_HOME. That method does not call back into this one, so there is no recursion.
        OnViewBecomesInactive();
        return FALSE;
    }
    // No user and no password in the address: it would land in the history and in logs. The view
    // hands the credentials to the receiver when it asks for them.
    const CString address = CCoreTools::BuildBrowserConnectionString(
        IsWEBIfProtocolHttps() ? static_cast<_WEB_PROTOCOL>(1) : static_cast<_WEB_PROTOCOL>(0), nullptr, nullptr,
        CCoreTools::IPAddressToString(GetReceiverIP()), static_cast<WORD>(GetHttpPort()));
    m_pHtmlView->Navigate2(address);
    UpdateNavigationLock();
    return TRUE;
}

void CPortalixPanel::UpdateNavigationLock()
{
    // One of the three conditions is enough. A receiver that is online and not booting is still
    // locked while the live window runs, although its page stays loaded.
    if (IsWebViewValid()) m_pHtmlView->LockNavigating(IsMiniTVRunning() || IsReceiverBooting() || !IsReceiverOnline());
}

void CPortalixPanel::OnViewBecomesActive()
{
    CNuvViewPanel::OnViewBecomesActive();
    NavigateToReceiver();
}

void CPortalixPanel::OnViewBecomesInactive()
{
    CNuvViewPanel::OnViewBecomesInactive();
    // The panel's own navigation works with the lock set, so a page left during live TV is
    // replaced as well.
    if (IsWebViewValid()) m_pHtmlView->Navigate2(BROWSER_HOME);
}

void CPortalixPanel::BeforeRelease()
{
    if (IsWebViewValid()) {
        m_pHtmlView->Stop();
        m_pHtmlView->SetOffline(TRUE);
    }
    CNuvViewPanel::BeforeRelease();
}

BOOL CPortalixPanel::OnLevelReceiverTypeChanged(tagBASEPARAM* p)
{
    CNuvViewPanel::OnLevelReceiverTypeChanged(p);
    if (m_pHtmlView) TakeCredentials();
    NavigateToReceiver();
    return TRUE;
}

BOOL CPortalixPanel::OnLevelResetBaseParam(tagBASEPARAM* p)
{
    CNuvViewPanel::OnLevelResetBaseParam(p);
    // The password no longer travels in the address, so the view must hold the new one.
    if (m_pHtmlView) TakeCredentials();
    NavigateToReceiver();
    return TRUE;
}

BOOL CPortalixPanel::OnMiniTVActivityChanged(BOOL bActive)
{
    CNuvViewPanel::OnMiniTVActivityChanged(bActive);
    // The lock reads IsMiniTVRunning and not bActive, so the base parameters must hold the new
    // state by now.
    UpdateNavigationLock();
    return TRUE;
}

BOOL CPortalixPanel::OnLevelInitialize(tagBASEPARAM* p)
{
    CNuvViewPanel::OnLevelInitialize(p);
    UpdateNavigationLock();
    return TRUE;
}

BOOL CPortalixPanel::OnLevelSystemWakeup(tagBASEPARAM* p)
{
    CBGWaitCursor wait(GetSafeHwnd(), this);
    CNuvViewPanelUILocker locker(this);
    CNuvViewPanel::OnLevelSystemWakeup(p);
    NavigateToReceiver();
    if (m_pHtmlView) m_pHtmlView->SetOffline(!IsReceiverOnline());
    return TRUE;
}

BOOL CPortalixPanel::OnLevelSystemSuspend(tagBASEPARAM* p)
{
    CBGWaitCursor wait(GetSafeHwnd(), this);
    CNuvViewPanelUILocker locker(this);
    CNuvViewPanel::OnLevelSystemSuspend(p);
    NavigateToReceiver();
    // Set whatever the receiver's state is; OnLevelSystemWakeup works the flag out again.
    if (m_pHtmlView) m_pHtmlView->SetOffline(TRUE);
    return TRUE;
}

BOOL CPortalixPanel::OnLevelRecordingIsPending(tagBASEPARAM* p)
{
    CNuvViewPanel::OnLevelRecordingIsPending(p);
    int pending = 0;
    IsRecordingPending(pending);
    // Both sides are reduced to yes or no, so a count going from 1 to 3 does not reload the page.
    if ((pending != 0) != (m_bRecordingPending != 0)) {
        m_bRecordingPending = pending != 0;
        NavigateToReceiver();
    }
    return TRUE;
}

BOOL CPortalixPanel::OnShowContextMenu(int x, int y)
{
    Popup(nullptr, nullptr, 0, 0, 0, 0);
    HMENU menu = CreatePopupMenu();
    // TRUE even without a menu, so OnHtmlContextMenu reports the request as handled.
    if (!menu) return TRUE;
    // 1031 is the Windows language id for German (Germany); other languages get the English text.
    AppendMenu(menu, MF_STRING, ID_PORTALIX_REFRESH,
               GetUserDefaultUILanguage() == 1031 ? u"Aktualisieren" : u"Refresh");
    CmdRouteMenu(menu);
    Popup(menu, GetSafeHwnd(), 0, x, y, 0);
    return TRUE;
}

LRESULT CPortalixPanel::OnHtmlContextMenu(WPARAM, LPARAM lParam)
{
    // The casts keep the sign, since screen coordinates can be negative left of or above the
    // primary monitor: a low word of 0xFFF6 is -10, not 65526.
    return OnShowContextMenu(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))) ? 1 : 0;
}

void CPortalixPanel::OnRefresh()
{
    if (IsWebViewValid()) m_pHtmlView->Refresh2(0);
}

void CPortalixPanel::OnUpdatePanel(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(!IsViewActive() && !IsReceiverBooting() && IsReceiverOnline());
}

void CPortalixPanel::OnUpdateRefresh(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(IsViewActive() && GetReceiverIP() != 0 && !IsReceiverBooting() && IsReceiverOnline());
}

CView* CreatePluginPanel(CPluginCtrl* control) { return new CPortalixPanel(control); }
