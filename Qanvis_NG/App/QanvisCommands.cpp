// CQanvisApp: its own commands, the services of the main window, the parameter block and the
// IRemoteCall identity.
#include <algorithm>
#include <atomic>
#include <cstring>

#include <QCoreApplication>
#include <QTimer>

#include "BGMessageBox.h"
#include "CBGControls.h"
#include "CBGListBox.h"
#include "CBGRibbonBar.h"
#include "CaptureTypes.h"
#include "Convert.h"
#include "CoreComVariant.h"
#include "CoreTools.h"
#include "FrameWnd.h"
#include "LocalAutoMutex.h"
#include "NHttpReader.h"
#include "NuvMultiView.h"
#include "NuvPluginView.h"
#include "PluginManager.h"
#include "Profile.h"
#include "Qanvis.h"
#include "RecordInfo.h"
#include "Resources.h"
#include "Trace.h"

namespace {
// One count for the whole process, shared by AddRef, Release and GetRemoteCallRefs. It is atomic
// so that they can run on different threads without a lock.
std::atomic<ULONG> g_remoteCallRefs{0};

// The support and donation commands share this and differ only in the command id and the name
// written to the trace. An empty address and a failed open both end in the trace, without a
// message to the user.
void OpenPage(UINT nCmdID, LPCTSTR who)
{
    const CString address = CQanvisApp::GetPageAddress(nCmdID);
    if (address.IsEmpty()) {
        CTRACE(CTRACE_LEVEL_PROGRESS, u"%s: no address is set in this build", who);
        return;
    }
    if (!CCoreTools::ShellOpenFile(address)) CTRACE(CTRACE_LEVEL_FAILURE, u"%s: the page cannot be opened...", who);
}

// N comes from the array type, so a plain pointer does not compile here and the limit cannot be
// wrong. Text that is too long is cut: with WCHAR[8] and 10 characters, n is min(10, 7) = 7 and
// the terminator goes to index 7. An empty string gives n = 0 and only the terminator is written.
template <size_t N> void CopyText(WCHAR (&to)[N], const CString& from)
{
    const int n = std::min<int>(from.GetLength(), static_cast<int>(N) - 1);
    std::memcpy(to, static_cast<LPCTSTR>(from), static_cast<size_t>(n) * sizeof(WCHAR));
    to[n] = 0;
}
}  // namespace

// Window work that plug-in threads hand to the UI thread (QanvisRemoteCall.cpp).
extern const UINT WM_UI_HANDOVER;

// Registered messages have no number at compile time, so their entries name the variable that
// receives it, while the ON_COMMAND entries use fixed ids.
BEGIN_MESSAGE_MAP(CQanvisApp, CBGWinApp)
ON_REGISTERED_THREAD_MESSAGE(WM_UI_HANDOVER, OnUiHandOver)
ON_COMMAND(CQanvisApp::ID_APP_ABOUT, OnAppAbout)
ON_COMMAND(CQanvisApp::ID_APP_EXIT, OnAppExit)
ON_UPDATE_COMMAND_UI(CQanvisApp::ID_APP_EXIT, OnUpdateAppExit)
ON_COMMAND(CQanvisApp::ID_FILE_SAVE, OnFileSave)
ON_UPDATE_COMMAND_UI(CQanvisApp::ID_FILE_SAVE, OnUpdateFileSave)
ON_COMMAND(CQanvisApp::ID_SUPPORT_BOARD, OnSupportBoard)
ON_COMMAND(CQanvisApp::ID_SUPPORT_FORUM, OnSupportForum)
ON_COMMAND(CQanvisApp::ID_DONATE, OnDonate)
ON_COMMAND(CQanvisApp::ID_HELP, OnHelp)
ON_COMMAND(CQanvisApp::ID_MOUSE_OVER_EFFECT, OnMouseOverEffect)
ON_UPDATE_COMMAND_UI(CQanvisApp::ID_MOUSE_OVER_EFFECT, OnUpdateMouseOverEffect)
ON_COMMAND(CQanvisApp::ID_CHECK_UPDATES, OnCheckUpdates)
ON_UPDATE_COMMAND_UI(CQanvisApp::ID_CHECK_UPDATES, OnUpdateCheckUpdates)
ON_COMMAND(CQanvisApp::ID_SEARCH_UPDATES, OnSearchUpdates)
ON_COMMAND(CQanvisApp::ID_RADIO_MODE, OnRadioMode)
ON_UPDATE_COMMAND_UI(CQanvisApp::ID_RADIO_MODE, OnUpdateRadioMode)
ON_REGISTERED_THREAD_MESSAGE(WM_GRABBER_TERMINATED, OnGrabberTerminated)
ON_REGISTERED_THREAD_MESSAGE(WM_GRABBER_NOMORE_DATA_AVAILIBLE, OnProxyNoMoreDataAvail)
ON_COMMAND(CQanvisApp::ID_RECORD_STOP, OnStopRecord)
ON_UPDATE_COMMAND_UI(CQanvisApp::ID_RECORD_STOP, OnUpdateStopRecord)
ON_COMMAND(CQanvisApp::ID_RECORD_NORMAL_AUDIO, OnRecordNormalaudio)
ON_UPDATE_COMMAND_UI(CQanvisApp::ID_RECORD_NORMAL_AUDIO, OnUpdateRecordNormalaudio)
ON_COMMAND(CQanvisApp::ID_RECORD_AC3, OnRecordAc3)
ON_UPDATE_COMMAND_UI(CQanvisApp::ID_RECORD_AC3, OnUpdateRecordAc3)
ON_COMMAND(CQanvisApp::ID_TOGGLE_MINITV, OnToggleMiniTV)
ON_UPDATE_COMMAND_UI(CQanvisApp::ID_TOGGLE_MINITV, OnUpdateToggleMiniTV)
ON_COMMAND(CQanvisApp::ID_VIEW_MINI, OnViewMini)
ON_COMMAND(CQanvisApp::ID_REBOOT_BOX, OnRebootBox)
ON_UPDATE_COMMAND_UI(CQanvisApp::ID_REBOOT_BOX, OnUpdateRebootBox)
END_MESSAGE_MAP()

void CQanvisApp::OnAppAbout()
{
    COLORREF crText = 0;
    const CString image = GetSplashImage(crText);
    QanvisShowAbout(m_pMainWnd, image, crText, GetSplashVersionText(), m_nPopupAnimation);
}

void CQanvisApp::OnHelp()
{
    // The box below is only the fallback for a manual that cannot be opened from the program
    // folder.
    if (CCoreTools::ShellOpenFile(CCoreTools::GetAppPath() + szManual)) return;
    CBGMessageBox* box = nullptr;
    BGMessageBoxNonModal(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr, LoadAppString(192), GetMessageCaption(),
                         MB_ICONINFORMATION, nullptr, nullptr, &box);
}

void CQanvisApp::OnFileSave()
{
    // Repeats the conditions of OnUpdateFileSave, apart from the busy counter, because the command
    // can arrive without the menu state having been asked for first.
    if (!m_bStartupFinished || m_bQuitting || !m_pMainFrame) return;
    // The plug-ins first: a settings page stores the receiver settings itself and the program reads
    // them back, so its own save that follows keeps them.
    CNuvMultiView* view = m_pMainFrame->GetMultiView();
    // TRUE also when there is no view or nothing has changed. The short circuit means that
    // SaveContent, and any question it asks, is reached only with changed content.
    const BOOL content = !view || !view->IsContentChanged() || view->SaveContent(SaveContentAsk);
    // Runs even if the plug-in content was not saved, so one failure does not hold back the other
    // save. Only both results together report "saved".
    const BOOL settings = SaveAllSettings();
    Step(content && settings ? u"saved" : u"save failed");
}

void CQanvisApp::OnUpdateFileSave(CCmdUI* pCmdUI)
{
    // The busy counter is raised by each CQanvisNGWaitCursor on the main window, so saving stays
    // disabled until the last of these guards has ended.
    if (pCmdUI)
        pCmdUI->Enable(m_bStartupFinished && !m_bQuitting && m_pMainFrame &&
                       m_pMainFrame->GetBusyCounter().GetCount() <= 0);
}

void CQanvisApp::OnDonate() { OpenPage(ID_DONATE, u"CQanvisApp::OnDonate"); }
void CQanvisApp::OnSupportForum() { OpenPage(ID_SUPPORT_FORUM, u"CQanvisApp::OnSupportForum"); }
void CQanvisApp::OnSupportBoard() { OpenPage(ID_SUPPORT_BOARD, u"CQanvisApp::OnSupportBoard"); }

void CQanvisApp::OnMouseOverEffect() { EnableMouseOver(!m_bMouseOverEffect); }

void CQanvisApp::OnUpdateMouseOverEffect(CCmdUI* pCmdUI) { pCmdUI->SetCheck(m_bMouseOverEffect ? 1 : 0); }

void CQanvisApp::EnableMouseOver(BOOL bEnable)
{
    // Stored as exactly TRUE or FALSE. The three control classes are each told separately, so they
    // have to be switched together here to agree with the check mark in the menu.
    m_bMouseOverEffect = bEnable ? TRUE : FALSE;
    CBGButton::EnableMouseOver(m_bMouseOverEffect);
    CBGRibbonBar::EnableMouseOver(m_bMouseOverEffect);
    CBGListBox::EnableMouseOver(m_bMouseOverEffect);
}

void CQanvisApp::EnableMiniTVStreaming(BOOL bEnable)
{
    // FillBaseParam reads this flag under the same lock, together with the state of the mini
    // window.
    CLocalAutoMutex lock(&m_LiveWindowLock);
    m_bMiniTVAllowed = bEnable;
}

BOOL CQanvisApp::ApplyApplicationLook(BOOL bPost)
{
    // The look is applied by the main window's handler for m_nThemeCmd. When posted, the result
    // only says whether the message was queued and the look changes later. When sent, the handler
    // has already run and TRUE is returned whatever it answered.
    if (!m_pMainWnd || !m_pMainWnd->m_hWnd) return FALSE;
    if (bPost) return m_pMainWnd->PostMessage(WM_COMMAND, m_nThemeCmd, 0);
    m_pMainWnd->SendMessage(WM_COMMAND, m_nThemeCmd, 0);
    return TRUE;
}

void CQanvisApp::SetStatusText(LPCTSTR lpszText)
{
    if (m_pMainFrame) m_pMainFrame->SetStatusText(lpszText);
}

BOOL CQanvisApp::LockCloseCounter(BOOL bLock)
{
    // The same counter as in CQanvisNGAppCloseLocker, for holders that cannot use a scope. Each
    // call with TRUE needs its own call with FALSE, or the lock remains.
    if (bLock) m_CloseLockCounter.AddRef();
    else m_CloseLockCounter.Release();
    return TRUE;
}

void CQanvisApp::NotifyPluginsBaseParam()
{
    // BuildBaseParam refreshes the block first, so the plug-ins are handed current values and not
    // those of the last notification.
    if (m_pMainFrame) m_pMainFrame->GetPluginManager().SetBaseParam(BuildBaseParam(), SETBASEPARAM_LEVEL_ONLY, TRUE);
}

void CQanvisApp::SetRecordingPending(BOOL bPending)
{
    // Compared as truth values, so 2 and TRUE count as the same state. A repeated call ends here
    // and does not bother the power requests and the plug-ins again.
    if ((bPending != 0) == (m_bRecordingPending != 0)) return;
    // Has to be stored before the calls below, since FillBaseParam copies this flag into the block
    // that goes to the plug-ins.
    m_bRecordingPending = bPending ? TRUE : FALSE;
    if (m_pMainFrame) m_pMainFrame->UpdatePowerRequests();
    if (m_pMainFrame) m_pMainFrame->GetPluginManager().SetBaseParam(BuildBaseParam(), SETBASEPARAM_LEVEL_ONLY, FALSE);
}

void CQanvisApp::SetRecordingPreparing(BOOL bPreparing)
{
    if ((bPreparing != 0) == (m_bRecordingPreparing != 0)) return;
    // The block has no field of its own for this flag here, but FillBaseParam lengthens the
    // connect time-out by half while it is set. That is why the plug-ins need a new block when it
    // changes.
    m_bRecordingPreparing = bPreparing ? TRUE : FALSE;
    if (m_pMainFrame) m_pMainFrame->UpdatePowerRequests();
    if (m_pMainFrame) m_pMainFrame->GetPluginManager().SetBaseParam(BuildBaseParam(), SETBASEPARAM_LEVEL_ONLY, FALSE);
}

void CQanvisApp::OnNetworkActivity(BOOL bActive)
{
    if (m_pMainFrame) m_pMainFrame->SwitchLamp(291, bActive == 1);
}

void CQanvisApp::ShowRecordingLED(BOOL bOn)
{
    if (m_pMainFrame) m_pMainFrame->SwitchLamp(292, bOn == 1);
}

// --- the parameter block ---

void CQanvisApp::FillBaseParam(tagBASEPARAM& b)
{
    // Both callers hold m_BaseParamLock. Clearing first leaves a defined 0 in whatever is not set
    // below, such as the frame handles while there is no main frame, and behind the end of each
    // text.
    std::memset(&b, 0, sizeof b);
    // DirectX objects do not exist here: the three pointers stay 0.
    CReceiverSettings& rs = m_ReceiverSettings;
    CopyText(b.szRegistryKey, CString(szProductKey) + u"\\" + CCoreTools::GetApplicationTypeExtention());
    CopyText(b.szProfileName, AppProfile::GetProfileName());
    CopyText(b.szVideoDirectory, m_StreamSettings.m_strVideoDirectory);
    CopyText(b.szAudioDirectory, m_StreamSettings.m_strAudioDirectory);
    CopyText(b.szHttpUser, rs.GetUser());
    CopyText(b.szHttpPassword, rs.GetPassword());
    CopyText(b.szBouquetRemotePath, rs.GetBouquetRemotePath());
    CopyText(b.szReceiverAddress, rs.GetReceiverAddress());
    CopyText(b.szTVChannelName, m_strTVChannelName);
    CopyText(b.szTVChannelID, m_strTVChannelID);
    CopyText(b.szTVBouquetID, m_strTVBouquetID);
    CopyText(b.szTVFavID, m_strTVFavID);
    CopyText(b.szRecordingTitle, m_strRecordingTitle);
    CopyText(b.szRadioChannelName, m_strRadioChannelName);
    CopyText(b.szRadioChannelID, m_strRadioChannelID);
    CopyText(b.szRadioBouquetID, m_strRadioBouquetID);
    CopyText(b.szRadioFavID, m_strRadioFavID);
    CopyText(b.szSatIdx, m_strSatIdx);
    CopyText(b.szPINCode, rs.GetPINCode());
    b.dwReceiverIP = rs.GetDBoxIP();
    b.nStreamingPort = rs.GetStreamingPort();
    // Despite the field's prefix this is an id, not the address of the interface.
    b.pRemoteCall = m_dwRemoteCallId;
    b.nAvSync = m_LiveWindowSettings.GetAvSync();
    b.nHttpPort = rs.GetHttpPort();
    b.nTelnetPort = rs.GetTelnetPort();
    b.nTelnetTimeout = rs.GetTelnetTimeout();
    // Receiver mode 1 overrides the configured output stream with the fixed value 64.
    b.nDefaultOutputStream = rs.GetReceiverMode() == 1 ? 64 : rs.GetDefaultOutputStream();
    b.bLockRemoteControl = rs.GetLockRemoteControl();
    b.bForceEPGRefresh = rs.IsForceEPGRefresh();
    b.bReceiverOnline = m_bReceiverConnected ? 1 : 0;
    if (m_pMainFrame) {
        b.bReceiverBooting = m_pMainFrame->IsReceiverBooting();
        // The block carries ids from the handle table in place of the native handles.
        b.hAccelerator = HandleTable::IdOf(m_pMainFrame->GetDefaultAccelerator());
        b.hMainFrame = HandleTable::IdOf(m_pMainFrame->GetFrameWnd()->m_hWnd);
        b.bHibernateSupported = m_pMainFrame->IsHibernateAvail();
    }
    b.eReceiverMode = rs.GetReceiverMode();
    b.eReceiverType = m_nBoxType;
    {
        // The inner scope keeps the lock for this one copy only.
        CLocalAutoMutex lock(&m_ReceiverTimeLock);
        b.dtReceiverTime = m_dtReceiverTime;
    }
    b.bSubChannelsExist = m_bSubChannelsExist;
    CopyText(b.szProxyUser, rs.GetProxyUser());
    CopyText(b.szProxyPassword, rs.GetProxyPWD());
    b.bUseProxy = rs.IsUseProxy();
    b.dwProxyIP = rs.GetProxyIP();
    b.nProxyPort = rs.GetProxyPort();
    // The two flags build on each other: allowed needs supported, and forced needs allowed.
    // Without a main frame bHibernateSupported is still 0, so both become 0. These lines must stay
    // below the main frame part and in this order.
    b.bHibernateAllowed = m_HibernateSettings.IsHibernateEnabled() && b.bHibernateSupported;
    b.bForceHibernateShutDown = m_HibernateSettings.IsForceHibernateShutDownEnabled() && b.bHibernateAllowed;
    b.bRecordingPending = m_bRecordingPending;
    b.bNotifyRecording = rs.IsRecordingNotify();
    {
        // The three values are taken under one lock so that they describe the same moment.
        // Otherwise the mini window could come or go between them.
        CLocalAutoMutex lock(&m_LiveWindowLock);
        b.bMiniTVEnabled = m_bMiniTVAllowed;
        b.bMiniTVCreated = m_pMiniTV != nullptr;
        b.bMiniTVRunning = m_pMiniTV && m_pMiniTV->m_hWnd && m_sigGrabbing.IsSet();
    }
    CopyText(b.szApplicationTypeExtension, CCoreTools::GetApplicationTypeExtention());
    // Loaded on first use and then kept, so later blocks reuse the same text.
    if (m_strDisplayName.IsEmpty()) m_strDisplayName = LoadAppString(132);
    CopyText(b.szApplicationName, m_strDisplayName);
    // The file name is appended without a separator, so the path has to end with one.
    const CString folder = CCoreTools::GetAppPath();
    CopyText(b.szApplicationFile, folder + u"QanvisNG.exe");
    CopyText(b.szApplicationPath, folder);
    b.nPopupAnimationType = m_nPopupAnimation;
    CopyText(b.szMacAddress, rs.GetMacAddressString());
    b.nWakeOnLanPort = rs.GetWakeOnLanPort();
    b.nWakeOnLanPort2 = b.nWakeOnLanPort;
    // Raw bytes, next to the text form copied above. The size is that of the target, so the source
    // must hold at least as many bytes.
    std::memcpy(b.WakeOnLanMac, rs.GetWOLMacAddress().Get().bytes, sizeof b.WakeOnLanMac);
    b.bAutoEPG = rs.IsAutoEPG();
    b.wSocketVersion = m_wSocketVersion;
    b.wSocketHighVersion = m_wSocketHighVersion;
    b.nContentItemUpdateMode = m_nContentItemUpdateMode;
    CopyText(b.szContentItemID, m_strContentItemID);
    // An address of 0 counts as not local, which also triples the time-outs below. dwReceiverIP
    // must therefore be set before this line.
    b.bReceiverInLocalNetwork = b.dwReceiverIP && CCoreTools::IsHostInNetwork(b.dwReceiverIP);
    b.nMergeInterval = 31;
    b.bEPGWhileRecording = rs.IsEPGWhileRecording();
    b.bEPGWhileMiniTV = rs.IsEPGWhileMiniTV();
    b.dwGrabberMinReadTimeout = rs.GetGraberMinReadTimeout();
    b.dwGrabberMaxReadTimeout = rs.GetGraberMaxReadTimeout();
    b.bEnsureWakeupTimer = m_HibernateSettings.IsEnsureWakeupTimer();
    b.bWEBIfProtocolHttps = rs.IsWEBIfProtocolHttps();
    b.nEPGRange = rs.GetEPGRange();
    b.nMinEPG = rs.GetMinEPG();
    b.nEPGMaxRange = rs.GetEPGMaxRange();
    b.nEPGRefreshTime = rs.GetEPGRefreshTime();
    // Without a detected receiver the default time-outs of box type 0 hold.
    DWORD receive = CNHttpReader::GetReceiverDefaultTimeout(static_cast<_ReceiverType>(m_nBoxType));
    // The configured wait can raise the connect time-out but not push it below the default of the
    // box type. The receive time-out comes from the default alone.
    DWORD connect = std::max<DWORD>(rs.GetDefaultConnectionWaitTime(),
                                    CNHttpReader::GetConnectDefaultTimeout(static_cast<_ReceiverType>(m_nBoxType)));
    // Multiplied before dividing, because integer 3 / 2 alone would be 1. With a connect default
    // of 5000 and a setting of 3000, connect starts at 5000, becomes 7500 during a recording and
    // 22500 if the receiver is also outside the local network.
    if (m_bRecording) receive = receive * 3 / 2;
    // Connecting gets the extra time in more cases than receiving: also while a recording is being
    // prepared or the mini window exists.
    if (m_bRecording || m_bRecordingPreparing || b.bMiniTVCreated) connect = connect * 3 / 2;
    if (!b.bReceiverInLocalNetwork) {
        receive *= 3;
        connect *= 3;
    }
    b.dwConnectTimeout = connect;
    b.dwReceiveTimeout = receive;
    b.dwChannelSwitchWaitTime = rs.GetChannelSwitchWaitTime();
    b.spanRecordingIsPending = static_cast<double>(CRecordInfo::spanRecordingIsPending);
    b.dwAvSyncTimeout = m_LiveWindowSettings.GetAvSyncTimeout();
    b.bReceiverWakedUp = m_bReceiverWakedUp;
    b.bICAMSupport = rs.GetICAMSupport();
}

tagBASEPARAM* CQanvisApp::BuildBaseParam()
{
    // The lock covers the filling only. The returned pointer leads to the shared member, which the
    // next call rewrites, so callers must not keep it as a snapshot. CopyBaseParam is the way to
    // get one.
    std::lock_guard<std::recursive_mutex> lock(m_BaseParamLock);
    FillBaseParam(m_BaseParam);
    return &m_BaseParam;
}

void CQanvisApp::CopyBaseParam(tagBASEPARAM& block)
{
    // Filling and copying happen under one lock, so the caller's block cannot mix the values of
    // two fillings.
    std::lock_guard<std::recursive_mutex> lock(m_BaseParamLock);
    FillBaseParam(m_BaseParam);
    block = m_BaseParam;
}

// --- IRemoteCall ---

HRESULT STDMETHODCALLTYPE CQanvisApp::QueryInterface(REFIID riid, void** ppv)
{
    // Both accepted ids yield the same IRemoteCall pointer. The reference is added before
    // returning because the caller receives one of its own, to be given back with Release.
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IRemoteCall)) {
        *ppv = static_cast<IRemoteCall*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CQanvisApp::AddRef() { return ++g_remoteCallRefs; }

// The application object lives as long as the program: the count never deletes it.
ULONG STDMETHODCALLTYPE CQanvisApp::Release()
{
    // The count cannot fall below 0: at 0 the loop is not entered and 0 is returned. If another
    // thread changes the count in between, the exchange fails, reloads now and tries again. With
    // two threads at 2, one stores 1, the other then sees 1 and stores 0.
    ULONG now = g_remoteCallRefs.load();
    while (now > 0 && !g_remoteCallRefs.compare_exchange_weak(now, now - 1)) {
    }
    // After a successful exchange now still holds the old value, hence the subtraction.
    return now > 0 ? now - 1 : 0;
}

ULONG CQanvisApp::GetRemoteCallRefs() const { return g_remoteCallRefs.load(); }

// --- guards ---

IMPLEMENT_DYNAMIC(CQanvisAppStartupWatchDog, CObject)
IMPLEMENT_DYNAMIC(CQanvisNGAppCloseLocker, CObject)
IMPLEMENT_DYNAMIC(CQanvisNGLockCmdUI, CObject)
IMPLEMENT_DYNAMIC(CQanvisNGNetwork, CObject)
IMPLEMENT_DYNAMIC(CQanvisNGWaitCursor, CObject)

CQanvisAppStartupWatchDog::CQanvisAppStartupWatchDog(CQanvisApp* pApp) : m_pApp(pApp)
{
    // Counted rather than flagged, so several guards may overlap.
    if (m_pApp) m_pApp->m_StartupCounter.AddRef();
}
CQanvisAppStartupWatchDog::~CQanvisAppStartupWatchDog()
{
    if (m_pApp) m_pApp->m_StartupCounter.Release();
}

CQanvisNGAppCloseLocker::CQanvisNGAppCloseLocker(CQanvisApp* pApp) : m_pApp(pApp)
{
    if (m_pApp) m_pApp->m_CloseLockCounter.AddRef();
}
CQanvisNGAppCloseLocker::~CQanvisNGAppCloseLocker()
{
    if (!m_pApp) return;
    // An exit that came while the lock was held goes on once the last holder has returned.
    if (m_pApp->m_CloseLockCounter.Release() == 0 && m_pApp->m_bExitDeferred) {
        // The guard is destroyed before the timer fires, so the lambda must capture a copy of the
        // pointer and not reach it through this.
        CQanvisApp* app = m_pApp;
        // A delay of 0 runs ExitNow from the event loop, after the code that held the guard has
        // returned. With qApp as context the call happens in its thread and is dropped if that
        // object goes first.
        QTimer::singleShot(0, qApp, [app] { app->ExitNow(); });
    }
}

CQanvisNGLockCmdUI::CQanvisNGLockCmdUI(CQanvisApp* pApp) : m_pApp(pApp)
{
    if (m_pApp) m_pApp->m_CmdUILockCounter.AddRef();
}
CQanvisNGLockCmdUI::~CQanvisNGLockCmdUI()
{
    if (m_pApp) m_pApp->m_CmdUILockCounter.Release();
}

CQanvisNGNetwork::CQanvisNGNetwork(INetworkGUI* pNetwork) : m_pNetwork(pNetwork)
{
    if (m_pNetwork) m_pNetwork->OnNetworkActivity(TRUE);
}
CQanvisNGNetwork::~CQanvisNGNetwork()
{
    if (m_pNetwork) m_pNetwork->OnNetworkActivity(FALSE);
}

namespace {
// Returns the frame only if pWnd is the main window itself. A child window, another window or null
// gives nullptr, which turns the wait cursor guard into one that does nothing.
IQanvisMainFrame* FrameOf(CWnd* pWnd)
{
    CQanvisApp* app = QanvisApp();
    IQanvisMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return frame && pWnd && frame->GetFrameWnd() == pWnd ? frame : nullptr;
}

void SendSetCursor(IQanvisMainFrame* frame)
{
    // Lets the window choose its cursor now instead of at the next mouse movement. The low word is
    // the hit-test code 1, the high word the mouse message: WM_MOUSEMOVE is 0x0200, which makes
    // 0x02000001.
    CFrameWnd* wnd = frame->GetFrameWnd();
    wnd->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(wnd->m_hWnd),
                     static_cast<LPARAM>(1 /* HTCLIENT */ | (WM_MOUSEMOVE << 16)));
}
}  // namespace

// Leaves the command states to the next regular update, while the constructor taking a handle
// refreshes them at once. The destructor refreshes them in both cases.
CQanvisNGWaitCursor::CQanvisNGWaitCursor(CWnd* pWnd) : m_pFrame(FrameOf(pWnd)) { Begin(FALSE); }

CQanvisNGWaitCursor::CQanvisNGWaitCursor(HWND hWnd) : m_pFrame(FrameOf(CWnd::FromHandle(hWnd))) { Begin(TRUE); }

void CQanvisNGWaitCursor::Begin(BOOL bUpdateAll)
{
    if (!m_pFrame) return;
    // Kept for the destructor, which must be able to check the window without touching the frame
    // object.
    m_hFrame = m_pFrame->GetFrameWnd()->GetSafeHwnd();
    m_pFrame->SetRibbonBusy(TRUE);
    m_pFrame->GetBusyCounter().AddRef();
    if (CNuvMultiView* view = m_pFrame->GetMultiView()) view->EnableWaitCursor(TRUE);
    SendSetCursor(m_pFrame);
    // The counter is already raised here, so handlers such as OnUpdateFileSave see the busy state
    // when the child windows ask.
    if (bUpdateAll) m_pFrame->GetFrameWnd()->SendMessageToDescendants(WM_IDLEUPDATECMDUI, 1, 0, TRUE);
}

CQanvisNGWaitCursor::~CQanvisNGWaitCursor()
{
    if (!m_pFrame) return;
    // The frame may have gone while the guard was held (the exit ran in a nested loop): then the
    // object behind m_pFrame is gone too and must not be asked.
    CQanvisApp* app = QanvisApp();
    // m_pFrame is only compared as an address, not dereferenced, until the application still names
    // it as its frame and the handle still leads to a window.
    if (!app || app->GetMainFrame() != m_pFrame || !CWnd::FromHandle(m_hFrame)) return;
    m_pFrame->SetRibbonBusy(FALSE);
    // Has to come before the update below, or the commands would be evaluated with the old count
    // and stay disabled.
    m_pFrame->GetBusyCounter().Release();
    if (CNuvMultiView* view = m_pFrame->GetMultiView()) view->EnableWaitCursor(FALSE);
    SendSetCursor(m_pFrame);
    m_pFrame->GetFrameWnd()->SendMessageToDescendants(WM_IDLEUPDATECMDUI, 1, 0, TRUE);
}
