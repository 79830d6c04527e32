/*
 * Turns window messages into calls on the frame, the application and the plug-in manager. A
 * display item is copied and freed first, then dispatched by its number in HandleItem, whose
 * result becomes the message's answer. Handlers that change a field the plug-ins should hear of
 * write it first and broadcast afterwards, because the parameter block is built from the
 * application's fields. A reload instead works through the bits of its level and broadcasts near
 * its end. Two globals last between messages: the live window's entry table, and the channel
 * choice that ReceiverGone keeps and ReceiverBack takes out again.
 */
#include "FrameCallbacks.h"

#include <cwchar>
#include <utility>

#include "BGMessageBox.h"
#include "CDlgShutDown.h"
#include "Channel.h"
#include "CoreTools.h"
#include "DialogAnswers.h"
#include "DisplayItem.h"
#include "LocalAutoMutex.h"
#include "MainFrame.h"
#include "NHttpReader.h"
#include "NuvPluginView.h"
#include "PIconImageCache.h"
#include "PluginManager.h"
#include "PoolThread.h"
#include "Qanvis.h"
#include "Trace.h"

namespace {
// Any entry may be null, so each call through this table tests its pointer first.
QanvisLiveTVEntries g_LiveTV = QanvisLiveWindowEntries();

// The plug-ins hear of an ordinary change of the block.
void Broadcast(IQanvisFrameCallbacks& frame, CQanvisApp& app)
{
    // The block is built anew on each call, so a caller must have stored its change in the
    // application before it comes here.
    frame.GetPluginManager().SetBaseParam(app.BuildBaseParam(), SETBASEPARAM_LEVEL_ONLY, TRUE);
}

// A text field holding a number: decimal, 0 when it is none.
int TextNumber(const WCHAR* text)
{
    CString s(text);
    s.Trim();
    if (s.IsEmpty()) return 0;
    int sign = 1, i = 0, value = 0;
    if (s[0] == u'-' || s[0] == u'+') {
        sign = s[0] == u'-' ? -1 : 1;
        i = 1;
    }
    // A sign with no digits after it counts as no number.
    if (i >= s.GetLength()) return 0;
    // One foreign character voids the whole text: "-42" gives -42, but "12%" gives 0 and not 12.
    for (; i < s.GetLength(); ++i) {
        if (s[i] < u'0' || s[i] > u'9') return 0;
        // Tested before the multiplication so that the int cannot overflow: at most 100000000
        // passes, and one more digit makes it 1000000009 at the highest. The text "2000000000"
        // reaches 200000000 before its last digit and therefore gives 0.
        if (value > 100000000) return 0;
        value = value * 10 + (s[i] - u'0');
    }
    return sign * value;
}

CWnd* LiveWindow(CQanvisApp& app)
{
    // The lock covers only the reading of the pointer and is released on return, so callers work
    // with the window without holding it.
    CLocalAutoMutex lock(&app.m_LiveWindowLock);
    return app.m_pMiniTV;
}

void LiveWaitCursor(CWnd* live, BOOL bOn)
{
    if (live && g_LiveTV.enableWaitCursor) g_LiveTV.enableWaitCursor(live, bOn);
}

// Item 4: the live window streams (V != 0) or stops; without one V != 0 opens it.
LRESULT LiveTV(IQanvisFrameCallbacks& frame, CQanvisApp& app, CWnd* live, int value)
{
    // With no window open, a stop request has nothing to do and answers 0, while a start request
    // answers with the result of create.
    if (!live) {
        if (!value) return 0;
        return g_LiveTV.create ? g_LiveTV.create() : 0;
    }
    // Switched on here and off before the single return below. A new early return in between would
    // leave the wait cursor on.
    LiveWaitCursor(live, TRUE);
    LRESULT result = 0;
    if (!value) {
        result = g_LiveTV.stopStreaming ? g_LiveTV.stopStreaming(live) : 0;
    } else if (g_LiveTV.startStreaming && g_LiveTV.startStreaming(live, app.m_bICAM)) {
        app.EnableLiveStatistics(TRUE);
        app.EnableMiniTVStreaming(TRUE);
        if (g_LiveTV.fitPicture) g_LiveTV.fitPicture(live);
        result = 1;
    }
    LiveWaitCursor(live, FALSE);
    return result;
}

// The user's bouquets and channels of a receiver that went away: the same receiver (address and
// port) coming back gets them again instead of the first bouquet of its list.
struct KeptChoice {
    // False marks an empty slot, which is also what a default-constructed KeptChoice holds.
    bool kept = false;
    DWORD ip = 0;
    int port = 0;
    CString tvBouquet, tvChannel, tvName, radioBouquet, radioChannel, radioName, satIdx;
    CString tvFav, radioFav;
};
// There is a single slot, so a later loss with a bouquet set replaces the choice kept before it.
KeptChoice g_KeptChoice;

// Item 17 with 0: everything the host knows of the receiver is forgotten.
void ReceiverGone(IQanvisFrameCallbacks& frame, CQanvisApp& app)
{
    CMainFrame& main = frame.GetMainFrame();
    // A loss reported while both bouquet IDs are empty keeps an earlier choice instead of
    // overwriting it with blanks. The copy has to be taken before the clearing below.
    if (!app.m_strTVBouquetID.IsEmpty() || !app.m_strRadioBouquetID.IsEmpty()) {
        // The values are matched to the members of KeptChoice by position, so a member added or
        // moved there must be added or moved here as well.
        g_KeptChoice = KeptChoice{true,
                                  app.m_ReceiverSettings.GetDBoxIP(),
                                  app.m_ReceiverSettings.GetHttpPort(),
                                  app.m_strTVBouquetID,
                                  app.m_strTVChannelID,
                                  app.m_strTVChannelName,
                                  app.m_strRadioBouquetID,
                                  app.m_strRadioChannelID,
                                  app.m_strRadioChannelName,
                                  app.m_strSatIdx,
                                  app.m_strTVFavID,
                                  app.m_strRadioFavID};
    }
    app.m_bReceiverConnected = FALSE;
    app.m_bAC3 = FALSE;
    app.m_bStereo = FALSE;
    app.m_strTVChannelID.Empty();
    app.m_strTVChannelName.Empty();
    app.m_strRadioChannelID.Empty();
    app.m_strRadioChannelName.Empty();
    app.SetRadioBouquetID(u"");
    app.SetTVBouquetID(u"");
    // The receiver clock runs on from the difference it learned and writes the pane each second:
    // the pane shows no time only when the host holds none.
    if (app.GetReceiverTime() == 0) main.SetStatusReceiverTime(0);
    main.SetStatusReceiver(nullptr);
    main.SetStatusChannel(nullptr);
    app.m_nBoxType = BoxTypeUnknown;
    main.EnableNetworkLED(FALSE);
}

// Counterpart of ReceiverGone: finds the box type, reloads the settings, gives back the kept
// choice if it belongs to this receiver, and then tells the plug-ins before the receiver is
// analysed and synchronised.
void ReceiverBack(IQanvisFrameCallbacks& frame, CQanvisApp& app)
{
    _ReceiverType type = BoxTypeUnknown;
    // While the type cannot be read nothing has been touched yet, so the kept choice is still
    // there for the next attempt.
    if (!CNHttpReader::GetBoxType(type) || type == BoxTypeUnknown) return;
    // Needed before the comparison below, which takes the address and port from these settings.
    app.m_ReceiverSettings.LoadSettings();
    app.m_nBoxType = type;
    KeptChoice kept;
    // Swapping with an empty choice clears the global slot, so a choice is offered once only. If
    // the receiver comes back on port 8080 after port 80 was kept, nothing is restored and the
    // choice is dropped.
    std::swap(kept, g_KeptChoice);
    // Besides the matching address and port, both bouquet IDs must still be empty, so that a
    // bouquet set in the meantime is not overwritten.
    if (kept.kept && kept.ip == app.m_ReceiverSettings.GetDBoxIP() && kept.port == app.m_ReceiverSettings.GetHttpPort() &&
        app.m_strTVBouquetID.IsEmpty() && app.m_strRadioBouquetID.IsEmpty()) {
        app.m_strTVBouquetID = kept.tvBouquet;
        app.m_strTVChannelID = kept.tvChannel;
        app.m_strTVChannelName = kept.tvName;
        app.m_strRadioBouquetID = kept.radioBouquet;
        app.m_strRadioChannelID = kept.radioChannel;
        app.m_strRadioChannelName = kept.radioName;
        app.m_strSatIdx = kept.satIdx;
        app.m_strTVFavID = kept.tvFav;
        app.m_strRadioFavID = kept.radioFav;
    }
    // The box's power state was read again: the plug-ins (the standby toggle among them) hear it
    // before anything else may use their copy.
    app.SetReceiverConnected(TRUE);
    Broadcast(frame, app);
    app.AnalyzeReceiverType();
    app.SyncReceiverState(FALSE);
}

// Item 32: the current channel of the mode goes into its history list.
LRESULT AddToHistory(CQanvisApp& app, int value)
{
    // Only 1 means radio; any other value uses the TV fields and the TV list. The satellite index
    // is shared by both modes.
    const BOOL radio = value == 1;
    CChannel channel(radio ? app.m_strRadioBouquetID : app.m_strTVBouquetID,
                     radio ? app.m_strRadioChannelID : app.m_strTVChannelID,
                     radio ? app.m_strRadioChannelName : app.m_strTVChannelName, app.m_strSatIdx,
                     COleDateTime::GetCurrentTime(), 0, 0, 0);
    CChannelHistory& history = radio ? app.m_ChannelHistory.m_RadioHistory : app.m_ChannelHistory.m_TVHistory;
    return history.AddChannel(&channel);
}

// Carries out one display item and returns its answer, 0 for an unknown number. The items read
// their value differently: some test for exactly 1, others for anything but 0. A value of 2 thus
// switches the network LED off but starts the connection timer.
LRESULT HandleItem(IQanvisFrameCallbacks& frame, CQanvisApp& app, const tagDISPLAYITEM& item)
{
    CMainFrame& main = frame.GetMainFrame();
    const int v = item.nValue;
    const WCHAR* t = item.szText;
    // Fetched once for the three items that use it: live TV, busy and the live wait cursor. It is
    // null when no live window is open.
    CWnd* live = LiveWindow(app);
    switch (item.nItem) {
    case DISPLAY_ITEM_NETWORK_LED: main.EnableNetworkLED(v == 1); return 1;
    case DISPLAY_ITEM_RECORD_LED: main.EnableRecordLED(v == 1); return 1;
    case DISPLAY_ITEM_AC3: app.m_bAC3 = v; return 1;
    case DISPLAY_ITEM_LIVE_TV: return LiveTV(frame, app, live, v);
    case DISPLAY_ITEM_CLOSE_LIVE_TV:
        if (g_LiveTV.kill) g_LiveTV.kill();
        return 1;
    case DISPLAY_ITEM_STATUS_MESSAGE: main.SetStatusText(t); return 1;
    case DISPLAY_ITEM_SHUTDOWN_POPUP: CDlgShutDown::Popup(nullptr, main.GetSafeHwnd(), &main, FALSE); return 1;
    // The value is inverted: 0 passes TRUE to the counter and anything else passes FALSE.
    case DISPLAY_ITEM_CLOSE_LOCK: app.LockCloseCounter(!v); return 1;
    case DISPLAY_ITEM_ENABLE_WATCHDOG: frame.EnableReceiverAliveWatchDog(v == 1); return 1;
    case DISPLAY_ITEM_BUSY:
        LiveWaitCursor(live, v);
        main.SetBusy(v, FALSE);
        return 1;
    case DISPLAY_ITEM_STEREO: app.m_bStereo = v; return 1;
    case DISPLAY_ITEM_HD:
        app.m_bHD = v;
        main.SetStatusHD(v);
        return 1;
    case DISPLAY_ITEM_CHANNEL_NAME:
        (v == 0 ? app.m_strTVChannelName : app.m_strRadioChannelName) = t;
        // The status bar shows the name for either mode; the value only selects which field stores
        // it.
        main.SetStatusChannel(t);
        Broadcast(frame, app);
        return 1;
    case DISPLAY_ITEM_SUB_CHANNELS: main.SetSubChannelsExist(v); return 1;
    case DISPLAY_ITEM_CHANNEL_ID:
        (v == 0 ? app.m_strTVChannelID : app.m_strRadioChannelID) = t;
        Broadcast(frame, app);
        return 1;
    case DISPLAY_ITEM_RECEIVER_ONLINE:
        if (v) ReceiverBack(frame, app);
        else ReceiverGone(frame, app);
        // Posted rather than sent, so the command states are refreshed after this handler has
        // returned and the new connection state is in place.
        main.PostMessage(WM_CALLBACK_UPDATE_CMD_UI, 0, 0);
        return 1;
    case DISPLAY_ITEM_STATUS_TEXT: frame.SetStatusTextFixed(t); return 1;
    case DISPLAY_ITEM_CONNECTION_TIMER: frame.SetConnectionTimer(v != 0); return 1;
    case DISPLAY_ITEM_OFFLINE_ICONS: main.ShowReceiverOffline(v); return 1;
    case DISPLAY_ITEM_FRAME_VALUE: frame.SetFrameValue(v); return 1;
    case DISPLAY_ITEM_BOUQUET_ID: {
        // Bit 0 is the radio flag; above it a Fortis group's favourite index plus 1 (0: none given).
        const int favPlusOne = v > 0 ? v >> 1 : 0;
        CString fav;
        // A value of 7 has bit 0 set, so it is radio, and 7 >> 1 is 3, which gives favourite "2".
        // A value of 1 is radio with no favourite.
        if (favPlusOne > 0) fav.Format(u"%d", favPlusOne - 1);
        // Null means no favourite was given, which differs from "0", the first index. The pointer
        // refers to the buffer of fav, so fav must live until the calls below are done.
        const LPCTSTR favID = favPlusOne > 0 ? static_cast<LPCTSTR>(fav) : nullptr;
        if (v & 1) app.SetRadioBouquetID(t, favID);
        else app.SetTVBouquetID(t, favID);
        Broadcast(frame, app);
        return 1;
    }
    case DISPLAY_ITEM_REFRESH_HD: main.SetStatusHD(app.m_bHD); return 1;
    case DISPLAY_ITEM_PROGRESS:
        // The percentage travels in the text and the value only shows or hides the bar. Text that
        // is no number shows 0.
        if (v) main.ShowProgress(TextNumber(t));
        else main.HideProgress();
        return 1;
    case DISPLAY_ITEM_SYSTEM_SUSPEND: {
        // The close lock and the wait cursor last until the end of this block, so both cover the
        // whole suspend broadcast.
        CQanvisNGAppCloseLocker close(&app);
        CQanvisNGWaitCursor wait(&main);
        frame.GetPluginManager().SetBaseParam(app.BuildBaseParam(), SETBASEPARAM_LEVEL_SYSTEM_SUSPEND, FALSE);
        return 1;
    }
    // Answers with the counter after the change, whereas DISPLAY_ITEM_ENABLE_WATCHDOG makes the
    // same call and answers 1.
    case DISPLAY_ITEM_RECEIVER_ALIVE_WATCHDOG: return frame.EnableReceiverAliveWatchDog(v == 1);
    case DISPLAY_ITEM_STATUS_PROGRESS: frame.SetStatusProgress(v != 0, TextNumber(t)); return 1;
    case DISPLAY_ITEM_SAT_INDEX:
        app.m_strSatIdx = t;
        Broadcast(frame, app);
        return 1;
    case DISPLAY_ITEM_SYNC_RECEIVER: app.SyncReceiverState(v); return 1;
    case DISPLAY_ITEM_RECORDING_PREPARING: app.SetRecordingPreparing(v); return 1;
    case DISPLAY_ITEM_CHANNEL_HISTORY: return AddToHistory(app, v);
    case DISPLAY_ITEM_ALIVE_TIMER: frame.SetAliveTimer(v != 0); return 1;
    case DISPLAY_ITEM_STREAM_STATISTICS: frame.EnableStreamStatistics(v == 1); return 1;
    case DISPLAY_ITEM_LIVE_TV_WAIT_CURSOR:
        if (!live) return 0;
        LiveWaitCursor(live, v);
        return 1;
    case DISPLAY_ITEM_REMARK_CHANNEL: frame.GetPluginManager().RemarkChannel(); return 1;
    case DISPLAY_ITEM_ENABLE_HIBERNATE: frame.SetHibernateEnabled(v != 0); return 1;
    case DISPLAY_ITEM_SOUND_OPTIONS: {
        const BOOL ok = app.RetrieveChannelSoundOptions();
        // The HD mark is refreshed even when the sound options could not be read; only the answer
        // reports the failure.
        main.SetStatusHD(app.m_bHD);
        return ok ? 1 : 0;
    }
    case DISPLAY_ITEM_TRAY_BUSY: frame.SetTrayBusy(v != 0); return 1;
    default: return 0;
    }
}
}  // namespace

// Replaces the whole table: an entry left null in the new one is switched off, not inherited from
// the old one.
void QanvisSetLiveTVEntries(const QanvisLiveTVEntries& entries) { g_LiveTV = entries; }
const QanvisLiveTVEntries& QanvisGetLiveTVEntries() { return g_LiveTV; }

LRESULT QanvisOnDisplayItem(IQanvisFrameCallbacks& frame, LPARAM lParam)
{
    if (!lParam) return 0;
    // The record is ours from here: copied, its text cut to its field, and freed before anything acts.
    tagDISPLAYITEM item = *reinterpret_cast<const tagDISPLAYITEM*>(lParam);
    CCoreTools::FreeDisplayItem(lParam);
    item.szText[std::size(item.szText) - 1] = 0;
    CQanvisApp* app = QanvisApp();
    if (!app) return 0;
    return HandleItem(frame, *app, item);
}

LRESULT QanvisOnPluginNotify(IQanvisFrameCallbacks& frame, WPARAM nCode)
{
    if (nCode != 1) return 0;
    frame.GetPluginManager().ChannelSwitched();
    return 1;
}

LRESULT QanvisOnPowerStateChanged(IQanvisFrameCallbacks& frame, WPARAM nLevel)
{
    CQanvisApp* app = QanvisApp();
    if (nLevel) {
        // Only this branch needs the application, because the block is built from it. Without it
        // the level is dropped, yet the answer is still 1.
        if (app) frame.GetPluginManager().SetBaseParam(app->BuildBaseParam(), static_cast<WORD>(nLevel), FALSE);
    } else {
        frame.GetPluginManager().Execute(ReceiverPowerStateChanged);
    }
    return 1;
}

LRESULT QanvisOnUpdateCmdUI(IQanvisFrameCallbacks& frame)
{
    frame.GetMainFrame().SendIdleUpdateCmdUI();
    return 0;
}

LRESULT QanvisOnUpdateGUI(IQanvisFrameCallbacks& frame, WPARAM nMilliseconds)
{
    MSG msg{};
    const DWORD ms = static_cast<DWORD>(nMilliseconds);
    // The second pump, which has no window filter, runs only if the first one returned nonzero.
    if (CPoolThread::AppPumpThreadMessage(&msg, ms, frame.GetMainFrame().GetSafeHwnd()))
        CPoolThread::AppPumpThreadMessage(&msg, ms, nullptr);
    return 0;
}

LRESULT QanvisOnShowAbortActionMessage(IQanvisFrameCallbacks& frame)
{
    CBGMessageBox* box = nullptr;
    BGMessageBoxNonModal(frame.GetMainFrame().GetSafeHwnd(), CQanvisApp::LoadAppString(135),
                         QanvisApp() ? QanvisApp()->GetMessageCaption() : CString(), MB_ICONINFORMATION, nullptr,
                         nullptr, &box);
    return 0;
}

LRESULT QanvisOnCallbackSetTime(IQanvisFrameCallbacks& frame)
{
    CQanvisApp* app = QanvisApp();
    // The message can still arrive while the program shuts down, and a destroyed main window must
    // not be updated.
    if (!app || app->m_bMainWndDestroyed) return 0;
    CMainFrame& main = frame.GetMainFrame();
    {
        // The lock is held just for the copy. The status bar and idle updates below work from the
        // frame's own value, so they do not keep other users of the receiver time waiting.
        CLocalAutoMutex lock(&app->m_ReceiverTimeLock);
        main.SetReceiverTime(app->m_dtReceiverTime);
    }
    main.SetStatusReceiverTime(main.GetReceiverTime());
    main.IdleUpdateWithClock();
    return 1;
}

// --- the reload of the plug-ins' parameters ---

namespace {
// Gives the main window's messages a turn between the slow steps of a reload.
void Pump100(CMainFrame& main)
{
    MSG msg{};
    CPoolThread::AppPumpThreadMessage(&msg, 100, main.GetSafeHwnd());
}

// A changed box type: lists and caches emptied, the type found again, the receiver read anew.
void ReloadBoxType(IQanvisFrameCallbacks& frame, CQanvisApp& app)
{
    CMainFrame& main = frame.GetMainFrame();
    CChannel::GetPIconImageCache().Reset();
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnPluginReloadParams: SETBASEPARAM_LEVEL_BOXTYPE_CHANGED signaled...");
    app.m_TVBouquets.RemoveAll();
    app.m_RadioBouquets.RemoveAll();
    app.m_ReceiverSettings.SetReceiverMode(DisplayModeTV);
    CNHttpReader::Reset();
    _ReceiverType type = BoxTypeUnknown;
    CNHttpReader::GetBoxType(type);
    DWORD receive = CNHttpReader::GetReceiverDefaultTimeout(type);
    if (app.m_bRecording) receive = receive * 3 / 2;
    if (!app.IsReceiverInLocalNetwork()) receive *= 3;
    DWORD connect = app.GetConnectDefaultTimeout(type);
    // The factors add up by multiplication: for a Neutrino box outside the local network during a
    // recording, a receive base of 10 goes to 15, 45 and then 180. The connect timeout is only
    // multiplied by 4.
    if (type == BoxTypeNeutrino) {
        receive *= 4;
        connect *= 4;
    }
    {
        // The inner block destroys the reader before the further receiver requests begin.
        auto reader = app.MakeReader(connect, receive);
        reader->SetReceiverMode(DisplayModeTV);
    }
    main.SetStatusText(CQanvisApp::LoadAppString(170));
    app.SetReceiverConnected(app.AnalyzeReceiverType());
    main.SetStatusReceiver(app.m_strBoxTypeName);
    // Without a connection the bouquet lists stay empty and nothing more is requested.
    // QanvisOnReloadParams still posts the command update itself.
    if (!app.m_bReceiverConnected) return;
    app.LoadLiveWindowSettings();
    app.m_ReceiverSettings.LoadSettings();
    app.ReceiveBouquets();
    app.LoadChannelHistory();
    Pump100(main);
    app.RetrieveChannelSoundOptions();
    Pump100(main);
    CString name, id;
    // The result goes into the TV fields because the mode was set to TV above. If the query fails,
    // the previous name and ID remain.
    if (app.GetCurrentChannelNameAndID(name, id)) {
        app.m_strTVChannelName = name;
        app.m_strTVChannelID = id;
        main.SetStatusChannel(name);
    }
    main.PostMessage(WM_CALLBACK_UPDATE_CMD_UI, 0, 0);
}
}  // namespace

// The level is a set of bits, and several blocks may run for one call. The order is: settings, the
// reset broadcast, the settings of the higher levels, a changed box type, the connection check,
// the bouquets for the high level, and last the general broadcast, so that the plug-ins receive
// the state left by all the steps before it.
LRESULT QanvisOnReloadParams(IQanvisFrameCallbacks& frame, WPARAM nLevel, LPARAM bFlag)
{
    CQanvisApp* app = QanvisApp();
    if (!app) return 0;
    CMainFrame& main = frame.GetMainFrame();
    const WORD level = static_cast<WORD>(nLevel);
    const BOOL flag = bFlag ? TRUE : FALSE;
    // The watchdog object and the wait cursor stay alive until the handler returns and so span the
    // whole reload.
    CReceiverAliveWatchDog watch(main.GetSafeHwnd());
    CQanvisNGWaitCursor wait(&main);
    app->m_ReceiverSettings.LoadSettings();
    // A page may have changed the hibernate settings: they are read again and the forced wake-up
    // timers follow them.
    app->m_HibernateSettings.LoadSettings(CHibernateSettings::szRegistryLocation);
    frame.SetEnsureWakupTimers(app->m_HibernateSettings.IsEnsureWakeupTimer());
    if (level & SETBASEPARAM_LEVEL_RESET) {
        main.SetStatusText(CQanvisApp::LoadAppString(171));
        // Sent before the connection flag is cleared and the reader is reset, so the block is
        // built while the old connection state still stands.
        frame.GetPluginManager().SetBaseParam(app->BuildBaseParam(), level, flag);
        main.SetStatusText(nullptr);
        app->m_bReceiverConnected = FALSE;
        CNHttpReader::Reset();
    }
    if (level & (SETBASEPARAM_LEVEL_NORMAL | SETBASEPARAM_LEVEL_HIGH | SETBASEPARAM_LEVEL_BOXTYPE_CHANGED)) {
        app->m_ReceiverSettings.LoadSettings();
        Pump100(main);
        app->LoadLiveWindowSettings();
        app->LoadStreamingServerSettings();
    }
    if (level & SETBASEPARAM_LEVEL_HIGH) {
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnPluginReloadParams: SETBASEPARAM_LEVEL_HIGH signaled...");
        frame.SetConnectionTimer(FALSE);
    }
    // While the program quits the receiver is not read again: the plug-ins only get the level.
    const BOOL quitting = CNHttpReader::ShouldAppQuit();
    if ((level & SETBASEPARAM_LEVEL_BOXTYPE_CHANGED) && !quitting) ReloadBoxType(frame, *app);
    if (!(level & SETBASEPARAM_LEVEL_RESET)) {
        _ReceiverType type = BoxTypeUnknown;
        // The receiver is asked for its type as a test of whether it is there. On failure the
        // connection flag, the status texts and the icons are all set to offline.
        if (!CNHttpReader::GetBoxType(type)) {
            // A receiver just gone is still ticked by the receiver clock from the difference it
            // learned; the pane shows the time the host holds, none when it never had one.
            QanvisOnCallbackSetTime(frame);
            app->m_bReceiverConnected = FALSE;
            main.SetStatusReceiver(nullptr);
            main.SetStatusChannel(nullptr);
            main.SetOfflineIcons();
        }
    } else {
        // After a reset the receiver is not probed; the offline display is simply switched off.
        main.ShowReceiverOffline(FALSE);
    }
    if (level & SETBASEPARAM_LEVEL_HIGH) {
        app->LoadLiveWindowSettings();
        // A changed box type is left out because ReloadBoxType has already fetched the bouquets
        // and the sound options.
        if (app->m_bReceiverConnected && !(level & SETBASEPARAM_LEVEL_BOXTYPE_CHANGED) && !quitting) {
            CQanvisNGNetwork network(app);
            app->ReceiveBouquets();
            app->RetrieveChannelSoundOptions();
        }
    }
    // This text stands during the broadcast below and is removed by the last SetStatusText.
    if (level & SETBASEPARAM_LEVEL_BOXTYPE_CHANGED) main.SetStatusText(CQanvisApp::LoadAppString(171));
    // Level 16 alone has had its broadcast with the caller's flag; every other level gets one with 1.
    if (level != SETBASEPARAM_LEVEL_RESET) frame.GetPluginManager().SetBaseParam(app->BuildBaseParam(), level, TRUE);
    // A plug-in's reload may have found its stored plan unreadable.
    QanvisTellSetAsidePlans(*app);
    main.PostMessage(WM_CALLBACK_UPDATE_CMD_UI, 0, 0);
    main.SetStatusText(nullptr);
    return 1;
}
