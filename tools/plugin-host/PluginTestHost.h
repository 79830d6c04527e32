// A host for trying plug-ins without the program: loads them through the module loader, hands
// them a base-parameter block that carries this host's IRemoteCall, serves every remote action
// with answers a test or the user sets, and logs each request with its arguments (a list, and the
// trace). Recording start and stop block the calling thread, bounded, until the host signals
// started or aborted, as the program's hand-over to its UI thread does.
//
// It drives the plug-ins it holds as the program does: actions, commands and command updates,
// level broadcasts of SetBaseParam. Requests that reach every plug-in are carried out on the UI
// thread, within the request (a worker's request waits for the UI thread):
//   PluginReloadParams(level)   SetBaseParam(level) to every plug-in, the sender included, so the
//                               sender's handler runs nested inside its own request; level 32
//                               detects the receiver type again first
//   SetContentItemChanged       level 4096          SetReceiverTypeAndNotifyPlugins  level 1
//   SetReceiverWakedUp (change) level 16384 / 8192  SetRecordingIsPending (TRUE)     level 512
//   a stop the host completes   RecordingStop to every plug-in (SignalStarted while a stop waits
//                               or after a stop without wait)
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "BaseParam.h"
#include "CString.h"
#include "PIDInfo.h"
#include "PluginAPI.h"
#include "RemoteCall.h"
#include "Wnd.h"

// One request as it arrived: the action and its inputs as text, e.g.
// PluginEnableDisplayItem(17, 1, "online", 0). Texts are quoted, a missing text is NULL, a record
// shows its title and channel (never its credentials).
struct PluginHostRequest {
    int nAction;
    CString strText;
};

// One item of the last popup menu a plug-in handed the host: its command (0 for a separator),
// text and MF_ state bits as they were when the request arrived.
struct PluginHostMenuItem {
    UINT nID;
    CString strText;
    UINT nState;
};

class CWnd;
class INuvPluginView;
class CNuvFormViewPanelBase;

// A command-update target that remembers the last Enable: 1, 0, or -1 when nobody answered.
struct CPluginCmdState : CCmdUI {
    int enabled = -1;
    void Enable(BOOL on) override
    {
        enabled = on ? 1 : 0;
        CCmdUI::Enable(on);
    }
};

class CPluginTestHost : public IRemoteCall {
public:
    CPluginTestHost();
    // Answers a request still waiting "aborted" and waits (bounded) until every running request
    // has left, so that no plug-in thread is left inside a dead host.
    virtual ~CPluginTestHost();
    CPluginTestHost(const CPluginTestHost&) = delete;
    CPluginTestHost& operator=(const CPluginTestHost&) = delete;

    // IUnknown: the host lives as long as its owner; Release never deletes it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // Reads the action's inputs at their elements (the last one destroys the array), runs it
    // against the scripted state and appends its results. E_FAIL when an input cannot be read or
    // a result not appended, E_NOINTERFACE for an unknown action; both leave no array.
    HRESULT STDMETHODCALLTYPE RemoteExecute(int nAction, SAFEARRAY** ppParams) override;

    // --- the block handed to the plug-ins ---
    // Registry base (offsets 0 and 520) and any other field a test wants: edit the template.
    tagBASEPARAM& BaseParamTemplate() { return m_template; }
    // The template with this host's IRemoteCall (a handle-table id) and its current state.
    void BuildBaseParam(tagBASEPARAM& block) const;
    DWORD GetRemoteCallId() const { return m_remoteCallId; }

    // --- plug-ins ---
    // Loads a plug-in module and creates its IPluginAPI object; NULL (traced) on failure.
    static IPluginAPI* LoadPlugin(LPCTSTR path);
    // GetPanel with the parent window and the block; the reply in `info` (its texts are the
    // caller's, see FreePluginRecordBstr). FALSE when the plug-in refused.
    BOOL GetPanel(IPluginAPI* plugin, HWND parent, tagPLUGINPANELINFO& info) const;

    // --- the plug-ins the host holds (UI thread) ---
    // Loads the module, asks GetIcons and then GetPanel with `parent` (a live window: the
    // plug-in's control becomes its child) and keeps the plug-in. Its index, or -1 (traced) when
    // it cannot be loaded or gives no panel.
    int AddPlugin(LPCTSTR path, HWND parent);
    int GetPluginCount() const;
    IPluginAPI* GetPlugin(int index) const;
    // The GetPanel reply; its texts stay the host's.
    const tagPLUGINPANELINFO& GetPanelInfo(int index) const;
    // The plug-in's window as CWnd: its control and its panel (NULL when none).
    CWnd* GetControlWnd(int index) const;
    CWnd* GetPanelWnd(int index) const;
    // The program's start once its plug-ins are loaded, to every plug-in in load order: level 64
    // (initialise) with flag TRUE, then LoadContent (each reads what it stores), then, unless
    // told not to, InitializeBackgroundThreads. The number that answered LoadContent.
    int StartPlugins(BOOL bBackgroundThreads = TRUE);
    // BeforeRelease to every plug-in, then each is released (its control takes its windows).
    void ReleasePlugins();

    // --- driving them as the program does (UI thread) ---
    // Execute on one plug-in; the array stays the caller's. FALSE for a bad index.
    BOOL Execute(int index, enumPLUGINACTION action, SAFEARRAY** params);
    // SetBaseParam with the block rebuilt now and the level to every plug-in in load order; the
    // number that answered TRUE.
    int BroadcastLevel(WORD level, BOOL flag = FALSE);
    // An action without inputs to every plug-in; the number that answered TRUE.
    int BroadcastAction(enumPLUGINACTION action);
    // OnCmdMsg(id, CN_COMMAND) to the plug-ins in order until one handles it: its index, or -1.
    int SendCommand(UINT id);
    // OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui) likewise: the index of the one that set the state.
    int UpdateCommand(UINT id, CCmdUI& ui);
    // The state the plug-ins give command `id`: 1 enabled, 0 disabled, -1 unanswered.
    int CommandState(UINT id);
    // ActivateView(on) to plug-in `index`, as the host does when its panel is shown or left.
    BOOL ActivateView(int index, BOOL on);

    // --- driving one panel straight (a test that made the panel itself) ---
    // SetBaseParam(level) with the block built now and changed by `edit`; that block also becomes
    // the template, so later blocks keep the change. The handler's answer.
    BOOL SendLevel(INuvPluginView& view, WORD level, const std::function<void(tagBASEPARAM&)>& edit = {});
    // ActivateView(on) through the panel's own action table.
    static BOOL ActivatePanel(CNuvFormViewPanelBase& panel, BOOL on);

    // --- a receiver ---
    // Points the block at a receiver on 127.0.0.1:port (plain HTTP, user and password given)
    // and detects its type as the program's start does: the type, online and awake go into the
    // block. FALSE (type unknown, offline) when the detection fails.
    BOOL ConnectReceiver(int port, LPCTSTR user = u"", LPCTSTR password = u"");
    // The detection again against the connected receiver (a reset of the receiver client first).
    BOOL DetectReceiver();
    int GetReceiverType() const;
    BOOL IsReceiverAwake() const;
    void SetReceiverAwake(BOOL woken);

    // --- the request log ---
    std::vector<PluginHostRequest> GetRequests() const;
    // The items of the last menu handed over with Popup (empty before the first).
    std::vector<PluginHostMenuItem> GetLastPopupMenu() const;
    void ClearRequests();
    // Called on the requesting thread after each request is logged (the window shows them).
    void SetRequestHandler(std::function<void(const PluginHostRequest&)> handler);

    // --- scripted state and answers ---
    // Without a main window the actions that need one answer 0 (start and stop give E_FAIL).
    void SetFrame(BOOL frame);
    // What the main window answers to an action that sends or posts to it (default 1).
    void SetAnswer(int nAction, int answer);
    void SetReceiverTime(double date);
    // The receiver clock runs on from `date` with the PC's clock, as the program's does while the
    // receiver is gone, until the time is set again.
    void RunReceiverClock(double date);
    double GetReceiverTime() const;
    void SetRecording(BOOL recording, LPCTSTR title);
    BOOL IsRecording() const;
    void SetRecordingPreparing(BOOL preparing);
    // The preparing state as last set (by a plug-in's display item 31 or the test).
    BOOL IsPreparing() const;
    // Value of a display item for IsDiplayItemEnabled (4 live TV running, 11 host busy).
    void SetDisplayItem(int item, int value);
    int GetReceiverMode() const;
    int GetCmdUILockCount() const;

    // --- recording hand-over ---
    // The longest a start (or a stop with wait 1) waits for the host's answer; then it counts as
    // aborted. The program's hand-over has no bound; a test host that hangs helps nobody.
    void SetRecordWaitBound(DWORD ms) { m_recordWaitMs = ms; }
    // Called on the requesting thread once a start (17) or a waiting stop (16) is stored, before
    // it waits: the window uses it to show the request and offer the answer.
    void SetRecordRequestHandler(std::function<void(int nAction)> handler);
    // Waits (bounded) until a start or stop request of `nAction` is waiting for its answer.
    BOOL WaitForRecordRequest(int nAction, DWORD ms) const;
    // The host's answers: the waiting request returns TRUE (started) or FALSE (aborted).
    void SignalStarted();
    void SignalAborted();
    // The request of the last start or stop.
    tagPIDINFO GetStoredRequest() const;

private:
    struct Plugin {
        CString path;
        IPluginAPI* api = nullptr;
        tagPLUGINPANELINFO info{};
    };

    int HandOver(int nAction, const tagPIDINFO& request, BOOL wait);
    // Runs `work` on the UI thread: at once there, else sent to the relay window (waiting).
    void RunOnUiThread(const std::function<void()>& work);
    void CompleteStop();
    int FrameAnswer(int nAction) const;
    void Log(int nAction, const CString& text);

    std::atomic<ULONG> m_refs{1};
    DWORD m_remoteCallId = 0;
    std::vector<Plugin> m_plugins;  // UI thread only
    std::unique_ptr<CWnd> m_relay;  // made on the UI thread with the first plug-in
    tagBASEPARAM m_template{};

    // Scripted state; never held while a request waits for its answer.
    mutable std::mutex m_stateLock;
    BOOL m_frame = TRUE;
    std::map<int, int> m_answers;
    double m_receiverTime = 0;
    // Set while the receiver clock runs: m_receiverTime is the time at that moment.
    std::optional<std::chrono::steady_clock::time_point> m_clockRunsSince;
    double ReceiverTimeLocked() const;
    BOOL m_recording = FALSE;
    CString m_recordingTitle;
    BOOL m_preparing = FALSE;
    BOOL m_pending = FALSE;
    CString m_pendingNotice;
    std::map<int, int> m_displayItems;
    int m_cmdUILock = 0;
    int m_receiverType = 0;
    int m_receiverMode = 0;
    CString m_selectedChannel;
    int m_selectedChannelMode = 0;
    CString m_contentItem;
    int m_contentItemMode = 0;
    BOOL m_receiverWakedUp = FALSE;

    mutable std::mutex m_logLock;
    std::vector<PluginHostRequest> m_requests;
    std::vector<PluginHostMenuItem> m_lastPopupMenu;
    std::function<void(const PluginHostRequest&)> m_requestHandler;

    // The hand-over: one request at a time waits for the host's answer.
    mutable std::mutex m_recordLock;
    mutable std::condition_variable m_recordChanged;
    int m_waitingAction = 0;  // 16 or 17 while a request waits, else 0
    bool m_started = false;
    bool m_aborted = false;
    bool m_closing = false;
    bool m_stopPending = false;  // a stop the host has not completed yet
    int m_inFlight = 0;          // RemoteExecute calls running; the host is not destroyed under them
    std::atomic<DWORD> m_recordWaitMs{120000};
    tagPIDINFO m_storedRequest{};
    std::function<void(int)> m_recordHandler;
};
