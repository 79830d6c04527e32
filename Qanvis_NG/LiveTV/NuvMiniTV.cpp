#include "NuvMiniTV.h"

#include "NuvVideoDisplay.h"
#include "PESGrab.h"

IMPLEMENT_DYNCREATE(CNuvMiniTV, CBGClassicMiniFrameWnd)

BEGIN_MESSAGE_MAP(CNuvMiniTV, CBGClassicMiniFrameWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

UINT CNuvMiniTV::SleepTimerMessage()
{
    static const UINT id = RegisterWindowMessage(u"CDlgSleepTimer::WM_SLEEP_TIMER");
    return id;
}
UINT CNuvMiniTV::ChannelChangedMessage()
{
    static const UINT id = RegisterWindowMessage(u"CDlgChooseChannel::WM_CHANNEL_CHANGED");
    return id;
}
UINT CNuvMiniTV::BringToTopMessage()
{
    static const UINT id = RegisterWindowMessage(u"CNuvMiniTV::BRING_MINI_WINDOW_TO_TOP");
    return id;
}
UINT CNuvMiniTV::StartupVolumeTimerId()
{
    static const UINT id = RegisterWindowMessage(u"CNuvMiniTV::STARTUP_VOLUME");
    return id;
}

CNuvMiniTV::CNuvMiniTV() : CNuvMiniTV(0, nullptr, nullptr, 2500) {}

CNuvMiniTV::CNuvMiniTV(int, HWND hMainWnd, CDirectXHolder* pDirectX, DWORD dwAvResyncTimeout)
    : m_hMainWnd(hMainWnd), m_pDirectX(pDirectX), m_dwAvResyncTimeout(dwAvResyncTimeout)
{
    m_MessageLock.Attach(m_sigMessage);
}

CNuvMiniTV::~CNuvMiniTV() = default;

BOOL CNuvMiniTV::Create(int, CWnd*) { return FALSE; }
BOOL CNuvMiniTV::PreCreateWindow(CREATESTRUCT&) { return TRUE; }
void CNuvMiniTV::PostNcDestroy() { delete this; }
LRESULT CNuvMiniTV::EnableWaitCursor(BOOL) { return 0; }
LRESULT CNuvMiniTV::OnSetSleepTimer(WPARAM, LPARAM) { return 0; }
BOOL CNuvMiniTV::StartPostCreate(int) { return FALSE; }
BOOL CNuvMiniTV::StartStreaming(BOOL, CPIDArray*, int, int) { return FALSE; }
BOOL CNuvMiniTV::StopStreaming(int*) { return TRUE; }
LRESULT CNuvMiniTV::DoChangeChannel(WPARAM, LPARAM) { return 0; }
BOOL CNuvMiniTV::RefitPicture() { return FALSE; }
void CNuvMiniTV::ShowSubChannelPopup(CPoint) {}
BOOL CNuvMiniTV::BringToTop() { return FALSE; }
RECT CNuvMiniTV::CalcLayoutRect(double, double, RECT* pPicture)
{
    if (pPicture) *pPicture = RECT{0, 0, 0, 0};
    return RECT{0, 0, 0, 0};
}
void CNuvMiniTV::ToggleFullScreen() {}
void CNuvMiniTV::FitFullScreen() {}
LRESULT CNuvMiniTV::OnSizingEdge(UINT, RECT*) { return TRUE; }

CNuvMiniTV::CNuvMiniTVBussy::CNuvMiniTVBussy(CObject* pWnd) : m_pWnd(dynamic_cast<CNuvMiniTV*>(pWnd))
{
    if (m_pWnd) m_pWnd->m_refBusy.AddRef();
}
CNuvMiniTV::CNuvMiniTVBussy::~CNuvMiniTVBussy()
{
    if (m_pWnd) m_pWnd->m_refBusy.Release();
}

int CNuvMiniTV::OnCreate(LPCREATESTRUCT lpCreateStruct) { return CBGClassicMiniFrameWnd::OnCreate(lpCreateStruct); }
void CNuvMiniTV::OnClose() {}
void CNuvMiniTV::OnDestroy() { CBGClassicMiniFrameWnd::OnDestroy(); }
void CNuvMiniTV::OnActivate(UINT, CWnd*, BOOL) {}
void CNuvMiniTV::OnTimer(UINT_PTR) {}
void CNuvMiniTV::OnLButtonDown(UINT, CPoint) {}
void CNuvMiniTV::OnLButtonUp(UINT, CPoint) {}
void CNuvMiniTV::OnMouseMove(UINT, CPoint) {}
void CNuvMiniTV::OnSize(UINT, int, int) {}
LRESULT CNuvMiniTV::OnSetFocusMsg(WPARAM, LPARAM) { return 0; }
LRESULT CNuvMiniTV::OnKillFocusMsg(WPARAM, LPARAM) { return 0; }
LRESULT CNuvMiniTV::OnSizingMsg(WPARAM, LPARAM) { return TRUE; }
LRESULT CNuvMiniTV::OnSetCursorMsg(WPARAM, LPARAM) { return FALSE; }
LRESULT CNuvMiniTV::OnSleepTimerMsg(WPARAM, LPARAM) { return 0; }
LRESULT CNuvMiniTV::OnChannelSwitchMsg(WPARAM, LPARAM) { return 0; }
LRESULT CNuvMiniTV::OnPopupWindowClosed(WPARAM, LPARAM) { return 0; }
LRESULT CNuvMiniTV::OnPopupMenuClosed(WPARAM, LPARAM) { return 0; }
LRESULT CNuvMiniTV::OnBringToTopMsg(WPARAM, LPARAM) { return 0; }
LRESULT CNuvMiniTV::OnDisplayDoubleClick(WPARAM, LPARAM) { return 0; }
void CNuvMiniTV::RunDeferredClose() {}
void CNuvMiniTV::DoClose() {}
void CNuvMiniTV::EnterFullScreen() {}
void CNuvMiniTV::LeaveFullScreen() {}
void CNuvMiniTV::RefreshMainFrame() {}
BOOL CNuvMiniTV::StartPlayer() { return FALSE; }
