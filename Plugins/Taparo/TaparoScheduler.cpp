// The record-manager thread of Taparo's panel: the loop's receiver source, the step over the plan
// and its stage bodies. The step runs on the thread; it touches no window (work for the UI thread
// is posted) and holds the in-process lock only while it reads and writes the plan, never across
// a host request that waits for the UI thread.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "BGMessageBox.h"
#include "Channel.h"
#include "NHttpReader.h"
#include "NuvFormViewAufnahme.h"
#include "NuvViewPanelGuards.h"
#include "OleDateTime.h"
#include "PIDArray.h"
#include "Trace.h"

using namespace RecordSchedule;

namespace {

CRecordInfo g_RecordInfoModeChange;  // carries a recording to the UI thread with "ChangeDiaplayMode"

constexpr DWORD kKillMiniTVSettleMs = 1500;  // Neutrino SD and Enigma 1 need a moment after the live view closed

// Decides three things below: the settle wait after the live view is closed, the lock on the mode
// combo at the notice, and the combo update posted at the zap.
bool IsSingleTunerBox(int type) { return type == BoxTypeNeutrino || type == BoxTypeDreamE1; }

// The boxes told about a box that does not answer a planned recording's wake-up.
constexpr UINT kWakeUpGivenUpText = 4176;  // the slot ended without the box
constexpr UINT kWakeUpOverdueText = 4177;  // the start came without the box

const char16_t kMessageForBoxFailed[] =
    u"CNuvFormViewAufnahme::RecordManager signal recording event: Message for box failed";

// A notice on the TV screen; a failure is logged and traced, the host's notice follows anyway.
void MessageOnScreen(CNHttpReader* pReader, const CString& text)
{
    // Without a reader there is nothing to send, and that case is not logged as a failure.
    if (!pReader || pReader->Message(text, 1)) return;
    CLOG(CLOG_LEVEL_INFO, __FILE__, __LINE__, kMessageForBoxFailed);
    CTRACE(CTRACE_LEVEL_FAILURE, kMessageForBoxFailed);
}

}  // namespace

// The step's hold on the in-process lock, released around host requests and taken again after.
class CNuvFormViewAufnahme::StepLock {
public:
    // Lock can fail, so the outcome is kept in m_held, and Release unlocks only what was really
    // taken.
    explicit StepLock(CSignalMutex& mutex) : m_mutex(mutex) { m_held = m_mutex.Lock() != FALSE; }
    // The loop's own hold, taken in short waits: whoever holds the lock may be waiting for the
    // loop to end (a reload restarts it), so a stop asked meanwhile ends the wait.
    StepLock(CSignalMutex& mutex, const CRecordManagerLoop* pLoop) : m_mutex(mutex)
    {
        // Without a loop there is no stop signal to watch, so one plain Lock call decides.
        if (!pLoop) {
            m_held = m_mutex.Lock() != FALSE;
            return;
        }
        // Each try waits 100 ms, and the stop signal is looked at after a failed try. A stop
        // therefore ends the wait with m_held false after about one slice, which is why callers
        // have to ask IsHeld before they touch the plan.
        while (!(m_held = m_mutex.Lock(kStepLockSliceMs) != FALSE))
            if (pLoop->IsStopSignaled()) break;
    }
    ~StepLock() { Release(); }
    StepLock(const StepLock&) = delete;
    StepLock& operator=(const StepLock&) = delete;
    bool IsHeld() const { return m_held; }
    // May be called repeatedly: a stage often releases early, and the destructor then finds
    // nothing left to unlock.
    void Release()
    {
        if (m_held) m_mutex.Unlock();
        m_held = false;
    }
    // Does nothing while the lock is held, so it pairs with Release without taking the lock twice.
    void Retake()
    {
        if (!m_held) m_held = m_mutex.Lock() != FALSE;
    }

private:
    static constexpr DWORD kStepLockSliceMs = 100;
    CSignalMutex& m_mutex;
    bool m_held = false;
};

// The guards of a stage. The host's (UI locker, alive watcher, busy state, network LED) reach the
// host without waiting; the panel's own wait cursor and combo lock are handed to the UI thread.
class CNuvFormViewAufnahme::StepGuards {
public:
    // All takes every guard; AllButUILockers leaves out the two UI lockers; AliveWatcher and
    // UILockers take just what they name. A stage picks the smallest set that covers its work.
    enum Kind { All, AllButUILockers, AliveWatcher, UILockers };
    StepGuards(CNuvFormViewAufnahme& panel, Kind kind) : m_panel(panel)
    {
        const bool lockers = kind == All || kind == UILockers;
        const bool rest = kind == All || kind == AllButUILockers;
        if (lockers) {
            m_ui.emplace(&panel);
            m_aufnahmeUi.emplace(&panel);
        }
        if (rest || kind == AliveWatcher) m_alive.emplace(&panel);
        if (rest) {
            m_cleaner.emplace(&panel);
            m_appWait.emplace(&panel);
            // Remembers whether the post went out, so that the destructor switches off only a
            // cursor that was switched on.
            m_bWaitCursor = PostWork(THREAD_UI_WAIT_CURSOR, 1);
            m_led.emplace(&panel);
        }
    }
    // Undone by hand in the reverse order of the constructor. Left to the members' own
    // destruction, the cursor's closing post would come before the LED is released, since a
    // destructor's body runs ahead of its members.
    ~StepGuards()
    {
        m_led.reset();
        if (m_bWaitCursor) PostWork(THREAD_UI_WAIT_CURSOR, 0);
        m_appWait.reset();
        m_cleaner.reset();
        m_alive.reset();
        m_aufnahmeUi.reset();
        m_ui.reset();
    }
    StepGuards(const StepGuards&) = delete;
    StepGuards& operator=(const StepGuards&) = delete;

private:
    bool PostWork(WPARAM work, LPARAM value)
    {
        return m_panel.m_hWnd && ::PostMessageW(m_panel.m_hWnd, WM_AUFNAHME_THREAD_UI, work, value);
    }
    CNuvFormViewAufnahme& m_panel;
    std::optional<CNuvViewPanelUILocker> m_ui;
    std::optional<CFormViewAufnahmeUILocker> m_aufnahmeUi;
    std::optional<CNuvViewPanelBoxAlliveWatcher> m_alive;
    std::optional<RecordListCleaner> m_cleaner;
    std::optional<CNuvViewPanelAppWaitCursor> m_appWait;
    bool m_bWaitCursor = false;
    std::optional<CNuvViewPanelNetworkLED> m_led;
};

// Lets the loop drive the panel without knowing its class: the loop asks for the receiver's state
// and time here and hands the time to RecordManager as one step. It keeps a reference, so the
// panel has to outlive it.
class CNuvFormViewAufnahme::RecordManagerSource : public IRecordManagerSource {
public:
    explicit RecordManagerSource(CNuvFormViewAufnahme& panel) : m_panel(panel) {}
    BOOL IsReceiverOnline() override { return m_panel.IsReceiverOnline(); }
    BOOL GetReceiverTime(double* p) override { return m_panel.GetReceiverTime(p); }
    // The qualified name calls this version directly, without virtual dispatch.
    BOOL IsSuspended() override { return m_panel.INuvPluginView::IsSuspended(); }
    BOOL RecordManager(double t) override { return m_panel.RecordManager(t); }
    BOOL IsAnythingDue() override { return m_panel.IsAnythingDue(); }
    HSIGNAL GetPlanChangedSignal() override { return m_panel.m_RecordingInfo.GetChangedSignal(); }

private:
    CNuvFormViewAufnahme& m_panel;
};

// Also serves as a restart: the loop object is made once and reused, a running loop is stopped,
// the state of its last run is reset and the thread starts again. The offline timer is killed
// because the scheduler and that timer would both tell the same entries.
BOOL CNuvFormViewAufnahme::StartRecordManager()
{
    if (!m_pRecordManager) {
        m_pRecordManagerSource = std::make_unique<RecordManagerSource>(*this);
        m_pRecordManager = std::make_unique<CRecordManagerLoop>(*m_pRecordManagerSource);
    }
    // Held across the stop. This is the case in which the loop thread may be waiting for the same
    // lock, and why its StepLock watches the stop signal.
    CLocalAutoMutex inProc(&m_MutexLockInProc, 0);
    DoStopRecordManager();
    // WalkPlan is given this flag, so a mode change left over from the last run would otherwise
    // still count as pending in the new one.
    m_bDisplayModeChangePending = false;
    // A box found again is asked at the first step.
    m_dWakeUpTriedAt = 0;
    // The scheduler tells its entries itself again.
    if (m_hWnd) KillTimer(kOfflineNoticeTimer);
    return m_pRecordManager->Start();
}

void CNuvFormViewAufnahme::DoStopRecordManager()
{
    if (m_pRecordManager) m_pRecordManager->Stop();
}

// Takes the panel's state down in dependency order: timers and scheduler first, then the views,
// then the plan, then the bouquets. The base class comes last, while the locks and cursors taken
// here are still in force.
void CNuvFormViewAufnahme::BeforeRelease()
{
    CNuvViewPanelUILocker ui(this);
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    CNuvViewPanelAppWaitCursor appWait(this);
    RecordListCleaner cleaner(this);
    // Read before anything is taken down, for the removal of elapsed entries below; it stays 0
    // when the receiver time is not available.
    double now = 0;
    GetReceiverTime(&now);
    StopEPGTimer();
    // The thread has to be stopped before the plan is cleared, as its steps walk that same plan.
    DoStopRecordManager();
    if (m_hWnd) KillTimer(kOfflineNoticeTimer);
    // The lists point into the bouquets and the plan: they are emptied first.
    ResetPanelContent();
    {
        CLocalAutoMutex inProc(&m_MutexLockInProc, 0);
        m_RecordingInfo.RemoveAllElapsed(now, 1, 1);
        m_RecordingInfo.RemoveAll();
    }
    m_Bouquets.RemoveAll();
    CNuvFormViewPanel::BeforeRelease();
}

BOOL CNuvFormViewAufnahme::IsRecordManagerRunning() const { return m_pRecordManager && m_pRecordManager->IsRunning(); }

uint64_t CNuvFormViewAufnahme::GetRecordManagerStepCount() const
{
    return m_pRecordManager ? m_pRecordManager->GetStepCount() : 0;
}

// Makes the loop without starting it, so the interval can be set ahead of the first start;
// StartRecordManager then finds and reuses this loop.
void CNuvFormViewAufnahme::SetRecordManagerPollForTesting(DWORD ms)
{
    if (!m_pRecordManager) {
        m_pRecordManagerSource = std::make_unique<RecordManagerSource>(*this);
        m_pRecordManager = std::make_unique<CRecordManagerLoop>(*m_pRecordManagerSource);
    }
    m_pRecordManager->SetPollIntervalForTesting(ms);
}

// The order matters: the block is zeroed, then filled from the base parameters, and the entry's
// values are written last. A field that neither source sets is therefore zero and not left over
// from the stack.
void CNuvFormViewAufnahme::FillRequest(tagPIDINFO& info, const CRecordInfo& entry)
{
    std::memset(&info, 0, sizeof(info));
    InitPIDINFOFromBaseParam(&info, GetBaseParam());
    FillPIDInfoFromRecord(&info, &entry);
}

// The list is emptied first, so it stays empty without a reader. The scheduler's callers pass a
// scratch list and drop it: they want the request made to the box, not its result. It opens its
// own full set of guards, nested in those of the calling stage.
void CNuvFormViewAufnahme::UpdatePIDs(CPIDArray& pids)
{
    StepGuards guards(*this, StepGuards::All);
    pids.RemoveAll();
    std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
    if (reader) reader->GetAllPIDs(pids, 0, 0, 0, 0);
    CTRACE(16, u"CNuvFormViewAufnahme::UpdatePIDs: Got %d PID's", pids.GetSize());
}

// The notify setting governs both outputs. A null reader leaves out the TV screen, and the
// program's own message still appears.
void CNuvFormViewAufnahme::TellRecordingFailed(CNHttpReader* pReader, BOOL bOnScreen)
{
    if (!IsNotifyRecording()) return;
    if (bOnScreen) MessageOnScreen(pReader, m_strMsgRecordingFailed);
    ShowMessage(m_strMsgRecordingFailed);
}

// Tells once per entry and start that the receiver did not answer in time. The ID alone would not
// do: a periodical entry with the same ID and a start seven days later is a new key and is told
// again.
void CNuvFormViewAufnahme::TellWakeUpOverdue(const CRecordInfo& entry)
{
    if (IsStopping()) return;
    {
        // These lists have their own lock because the scheduler thread fills them while
        // ShowWakeUpNotices empties them for display. The post to the window follows after the
        // lock is released.
        std::lock_guard<std::mutex> guard(m_WakeUpNoticeLock);
        const std::pair<CString, double> key(entry.GetID(), entry.GetStartTime());
        if (std::find(m_WakeUpOverdueTold.begin(), m_WakeUpOverdueTold.end(), key) != m_WakeUpOverdueTold.end()) return;
        m_WakeUpOverdueTold.push_back(key);
        m_WakeUpNotices.push_back({kWakeUpOverdueText, entry.GetTitel()});
    }
    CTRACE(CTRACE_LEVEL_FAILURE,
           u"CNuvFormViewAufnahme::RecordManager: Recever not up at the start, trying on until the end...");
    CLOG(CLOG_LEVEL_ERROR, __FILE__, __LINE__,
         u"CNuvFormViewAufnahme::RecordManager: Recever not up at the start, trying on until the end...");
    if (m_hWnd) ::PostMessageW(m_hWnd, WM_AUFNAHME_THREAD_UI, THREAD_UI_WAKE_UP_NOTICES, 0);
}

// Tells the final failure found while the scheduler is off. The key moves from the overdue list to
// the given-up list, and EndWakeUpNotices looks there to avoid telling the same failure again.
void CNuvFormViewAufnahme::TellWakeUpGivenUp(const CRecordInfo& entry)
{
    if (IsStopping()) return;
    {
        std::lock_guard<std::mutex> guard(m_WakeUpNoticeLock);
        const std::pair<CString, double> key(entry.GetID(), entry.GetStartTime());
        std::erase(m_WakeUpOverdueTold, key);
        if (std::find(m_WakeUpGivenUpTold.begin(), m_WakeUpGivenUpTold.end(), key) != m_WakeUpGivenUpTold.end()) return;
        m_WakeUpGivenUpTold.push_back(key);
        m_WakeUpNotices.push_back({kWakeUpGivenUpText, entry.GetTitel()});
    }
    CTRACE(CTRACE_LEVEL_FAILURE,
           u"CNuvFormViewAufnahme::ArmOfflineNotices: Recever not found again by the end, recording not started...");
    if (m_hWnd) ::PostMessageW(m_hWnd, WM_AUFNAHME_THREAD_UI, THREAD_UI_WAKE_UP_NOTICES, 0);
}

// Closes the notice state of an entry whose slot has ended. If the offline timer already told that
// the recording did not start, and the box comes back after the end, the overdue stop finds the
// key in the given-up list and adds no second notice. The keys are removed in either case.
void CNuvFormViewAufnahme::EndWakeUpNotices(const CRecordInfo& entry, bool bNoBox)
{
    const bool stopping = IsStopping() != FALSE;
    {
        std::lock_guard<std::mutex> guard(m_WakeUpNoticeLock);
        const std::pair<CString, double> key(entry.GetID(), entry.GetStartTime());
        std::erase(m_WakeUpOverdueTold, key);
        // The erase count answers two questions in one go: the key is gone afterwards, and a count
        // above zero means the user was already told.
        const bool told = std::erase(m_WakeUpGivenUpTold, key) != 0;
        if (!bNoBox || told || stopping) return;
        m_WakeUpNotices.push_back({kWakeUpGivenUpText, entry.GetTitel()});
    }
    if (m_hWnd) ::PostMessageW(m_hWnd, WM_AUFNAHME_THREAD_UI, THREAD_UI_WAKE_UP_NOTICES, 0);
}

// Stands in for the scheduler while the receiver is offline: it tells what is due now and sets one
// timer for the earliest later notice. The old timer is killed first, so a call that finds nothing
// to watch leaves none running.
void CNuvFormViewAufnahme::ArmOfflineNotices()
{
    if (!m_hWnd) return;
    KillTimer(kOfflineNoticeTimer);
    if (IsStopping() || IsRecordManagerRunning() || IsReceiverOnline()) return;
    double now = 0;
    // A time of 0 counts as no time, since every mark would otherwise be compared with a
    // meaningless clock.
    if (!GetReceiverTime(&now) || now == 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::ArmOfflineNotices: no receiver time, nothing watched...");
        return;
    }
    // Copied under the lock and worked on after it, so the plan is not blocked while marks are
    // computed and notices are posted.
    std::vector<CRecordInfo> entries;
    {
        CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
        CRecordInfo entry;
        for (int i = 0; i < m_RecordingInfo.GetSize(); ++i)
            if (m_RecordingInfo.GetElementAt(entry, i)) entries.push_back(entry);
    }
    double next = 0;
    for (const CRecordInfo& entry : entries) {
        const Marks marks = ComputeMarks(entry);
        bool told = false;
        {
            std::lock_guard<std::mutex> guard(m_WakeUpNoticeLock);
            told =
                std::find(m_WakeUpOverdueTold.begin(), m_WakeUpOverdueTold.end(),
                          std::pair<CString, double>(entry.GetID(), entry.GetStartTime())) != m_WakeUpOverdueTold.end();
        }
        switch (OfflineNoticeDue(entry, marks, now, told)) {
        // The local flag follows each notice, so NextOfflineNotice below works from the state
        // after the telling and not from the one read above.
        case OfflineNotice::NotStarted:
            TellWakeUpOverdue(entry);
            told = true;
            break;
        case OfflineNotice::DidNotStart:
            TellWakeUpGivenUp(entry);
            told = false;
            break;
        case OfflineNotice::None: break;
        }
        const double at = NextOfflineNotice(entry, marks, now, told);
        // Keeps the earliest time over all entries; 0 stands for none found so far, so the first
        // positive time is taken as it is.
        if (at > 0 && (next == 0 || at < next)) next = at;
    }
    if (next == 0) return;
    // The host's receiver clock runs on with the PC's while the box is gone. A timer that comes
    // early is armed again for the rest; one day at most, as the timer counts in int milliseconds.
    constexpr double kDayMs = 86400000.0;
    // Times are in days: a notice half a day ahead gives 43200000 ms, one two days ahead is cut to
    // 86400000 ms, and one already past is raised to 10 ms.
    const double ms = std::clamp((next - now) * kDayMs, 10.0, kDayMs);
    SetTimer(kOfflineNoticeTimer, static_cast<UINT>(ms));
}

// Runs on the UI thread for the posted notices. The list is swapped out under the lock and shown
// without it, so a thread adding a notice does not wait for the boxes. When two posts arrive for
// notices taken together, the second finds an empty list.
void CNuvFormViewAufnahme::ShowWakeUpNotices()
{
    std::vector<WakeUpNotice> notices;
    {
        std::lock_guard<std::mutex> guard(m_WakeUpNoticeLock);
        notices.swap(m_WakeUpNotices);
    }
    // Notices already taken out are dropped here when the panel is stopping.
    if (IsStopping()) return;
    for (const WakeUpNotice& notice : notices) {
        CString format;
        // The built-in English text steps in when the host has no string for the number. Either
        // text is then used as a format with the title as its single argument, so a translated
        // string must not ask for more than one string.
        if (!LaodMessageString(notice.nStringID, format) || format.IsEmpty())
            format = notice.nStringID == kWakeUpOverdueText
                         ? u"The recording \"%s\" has not started: the receiver does not answer. It is tried again "
                           u"until its planned end."
                         : u"The recording \"%s\" did not start: the receiver did not wake up.";
        CString text;
        text.Format(format, notice.strTitle.GetString());
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::ShowWakeUpNotices: %s", static_cast<LPCTSTR>(text));
        CBGMessageBox* box = nullptr;
        BGMessageBoxNonModal(text, MB_OK | MB_ICONEXCLAMATION, nullptr, nullptr, &box);
    }
}

// Brings the views up to date after a start or a failed start. The posted timer message carries
// the EPG timer's own identifier, so the EPG list is refreshed as if that timer had just run out.
// The controls are handled on the UI thread too, as this runs on the scheduler's.
void CNuvFormViewAufnahme::UIAfterStart(BOOL bEnable)
{
    if (m_hWnd) {
        ::PostMessageW(m_hWnd, WM_AUFNAHME_THREAD_UI, THREAD_UI_CONTROLS, bEnable ? 1 : 0);
        ::PostMessageW(m_hWnd, WM_TIMER, WM_AUFNAHME_UPDATE_EPGLIST, 0);
    }
    UpdateCmdUI(1);
}

// Gives back one combo lock taken by StageNotice, if there is one. With a count of 2 the first two
// calls return TRUE and the third returns FALSE without touching the combo, so the combo is not
// unlocked more often than it was locked.
BOOL CNuvFormViewAufnahme::ReleaseNoticeComboLock()
{
    int n = m_nNoticeComboLocks.load();
    // A failed exchange reloads n with the current count, so the test for zero is made again on a
    // fresh value before the next try.
    while (n > 0 && !m_nNoticeComboLocks.compare_exchange_weak(n, n - 1)) {
    }
    if (n <= 0) return FALSE;
    LockModeCombo(FALSE);
    return TRUE;
}

// Keeps the host informed about the next recording, and calls it only on a change. If entry A was
// far and is now near, the far flag is still set, the commands are updated once, and the cleared
// flag keeps later calls quiet.
void CNuvFormViewAufnahme::Bookkeeping(StepLock& lock, const CRecordInfo& entry, const Marks& marks, double now)
{
    const bool far = IsFar(entry, marks, now);
    bool changed = false;
    m_bNextRecordCanHibernate = far;
    if (far) {
        m_bNextRecordFar = TRUE;
        changed = m_strNextRecordID != entry.GetID();
    } else {
        changed = m_strNextRecordID != entry.GetID() || m_bNextRecordFar;
        m_bNextRecordFar = FALSE;
    }
    if (!changed) return;
    // Stored before the lock is released, so the new ID is in place while the host updates its
    // commands. The host may wait for the UI thread, hence the release.
    m_strNextRecordID = entry.GetID();
    lock.Release();
    UpdateCmdUI(0);
    lock.Retake();
}

// Tells the loop whether it may sleep. A lock that could not be had counts as something due,
// because the plan is then unknown. A remembered next entry also keeps the loop awake, so that
// RecordManager gets to the step that clears it after the plan became empty.
BOOL CNuvFormViewAufnahme::IsAnythingDue()
{
    StepLock lock(m_MutexLockInProc, m_pRecordManager.get());
    if (!lock.IsHeld() || m_RecordingInfo.GetSize() != 0 || !m_strNextRecordID.IsEmpty()) return TRUE;
    // The loop sleeps now: the first step after it has no step before to catch up from.
    m_dtLastStep = 0.0;
    return FALSE;
}

// One step of the scheduler. It walks the plan and hands each entry's stage to its body; the
// stages take the lock by reference because they release it around host requests. The result is
// FALSE when a stop ended the wait for the lock or the walk did not complete, otherwise 1.
BOOL CNuvFormViewAufnahme::RecordManager(double now)
{
    StepLock lock(m_MutexLockInProc, m_pRecordManager.get());
    if (!lock.IsHeld()) {
        if (m_pRecordManager && m_pRecordManager->IsStopSignaled()) return FALSE;
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CNuvFormViewAufnahme::RecordManager: Upps m_MutexLockInProc is locked, so returning ...");
        // A busy lock without a stop is no error: this step is skipped.
        return 1;
    }
    // Without a loop the step counts as 1, which neither the work of each third step nor that of
    // each tenth step matches.
    const uint64_t step = m_pRecordManager ? m_pRecordManager->NextStep() : 1;
    // The previous step's time goes to WalkPlan together with the present one; the member is moved
    // on at once, so the early returns below count as steps too.
    const double lastStep = m_dtLastStep;
    m_dtLastStep = now;
    if (m_RecordingInfo.GetSize() == 0) {
        // The last entry has left the plan: the remembered next recording is cleared once, and the
        // empty ID then keeps this branch from running again.
        if (step % 3 == 0 && !m_strNextRecordID.IsEmpty()) {
            m_strNextRecordID.Empty();
            m_bNextRecordFar = FALSE;
            m_bNextRecordCanHibernate = false;
            lock.Release();
            UpdateCmdUI(0);
        }
        return 1;
    }
    BOOL result = 1;
    bool first = true;
    // The stage body answers whether the walk goes on: true moves to the following entry, false
    // ends it for this step. Stages that do long work with the receiver mostly end it, so the next
    // step starts from a fresh time and a fresh plan.
    const bool walked = WalkPlan(
        m_RecordingInfo, now, lastStep, m_bDisplayModeChangePending.load(),
        [&](int, CRecordInfo& entry, const Marks& marks, Stage stage) {
            // The first entry the walk reaches is taken as the next recording; the others are not
            // reported to the host.
            if (first && step % 3 == 0) Bookkeeping(lock, entry, marks, now);
            first = false;
            switch (stage) {
            case Stage::None: return true;
            case Stage::Notice: StageNotice(lock, entry, marks); return false;
            case Stage::ModeChangePending: return false;
            case Stage::WakeUp: {
                // Past its start the box is asked at a calm pace; meanwhile the next entries go on.
                const bool tried = IsWakeUpTryDue(marks, now, m_dWakeUpTriedAt);
                // Without a try the result is false as well, so the overdue notice below depends
                // on the time alone. TellWakeUpOverdue itself keeps it to one per entry and start.
                const bool up = tried && StageWakeUp(lock, entry, now);
                if (!up && IsWakeUpOverdue(marks, now)) TellWakeUpOverdue(entry);
                return !tried;
            }
            case Stage::Zap: StageZap(lock, entry); return false;
            case Stage::MissedStart:
                CTRACE(CTRACE_LEVEL_FAILURE,
                       u"CNuvFormViewAufnahme::RecordManager: Start recording failed, maybe no PID available ...");
                // StageStart tests this mark: an entry that already carries it and still has no
                // usable PIDs is passed over there without another failure message.
                entry.SetSignaledFailed(1);
                m_RecordingInfo.UpdateElement(&entry);
                return true;
            case Stage::PidRefresh1:
            case Stage::PidRefresh2: {
                StepGuards guards(*this, StepGuards::AliveWatcher);
                CNHttpReader::ResetPIDCache();
                CTRACE(16, stage == Stage::PidRefresh1
                               ? u"CNuvFormViewAufnahme::RecordManager: Force WEB-IF to update PID's (step1) ..."
                               : u"CNuvFormViewAufnahme::RecordManager: Force WEB-IF to update PID's (step2) ...");
                // The PIDs read here are dropped. The cache was reset before, so the read has to
                // fetch them anew.
                CPIDArray scratch;
                UpdatePIDs(scratch);
                return true;
            }
            case Stage::Start: {
                const int late = LateStartSeconds(marks, now);
                // Marks are in days, so the rest of the slot is multiplied by 1440 for minutes:
                // 0.0125 of a day is reported as 18.
                if (late > 0)
                    CTRACE(CTRACE_LEVEL_PROGRESS,
                           u"CNuvFormViewAufnahme::RecordManager: Late start, %d minute(s) of the slot left ...",
                           static_cast<int>(std::lround((marks.end - now) * 1440.0)));
                bool goOn = false;
                StageStart(lock, entry, late, goOn);
                return goOn;
            }
            case Stage::Stop: StageStop(lock, entry, false); return false;
            case Stage::OverdueStop: StageStop(lock, entry, true); return false;
            case Stage::Progress: {
                // The UI lockers reach the host, so the lock is given up while they are built and
                // taken again for the test that follows.
                lock.Release();
                StepGuards guards(*this, StepGuards::UILockers);
                lock.Retake();
                // The host gets a new percentage in each tenth step only; in the others, and when
                // no percentage can be given, the walk goes on to the next entry.
                if (step % 10 != 0) return true;
                const int percent = ProgressPercent(marks, now);
                if (percent < 0) return true;
                lock.Release();
                SetRecordingRemainTime(1, percent);
                return false;
            }
            }
            return true;
        },
        [&] { return m_pRecordManager && m_pRecordManager->IsStopSignaled(); });
    if (!walked) result = 0;
    return result;
}

// Prepares the receiver for a coming recording and tells the user. The entry is marked as notified
// only at the end, so the early returns for a stop or an unsaved plan leave it unmarked and the
// notice can be taken up again.
BOOL CNuvFormViewAufnahme::StageNotice(StepLock& lock, CRecordInfo& entry, const Marks& marks)
{
    StepGuards guards(*this, StepGuards::All);
    std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
    const bool singleTuner = IsSingleTunerBox(GetReceiverType());
    tagBASEPARAM* base = GetBaseParam();
    if (base && base->pRemoteCall) {
        tagPIDINFO request;
        FillRequest(request, entry);
        int recording = 0;
        lock.Release();
        if (IsRecording(recording) && recording == 1) {
            CTRACE(16, u"CNuvFormViewAufnahme::RecordManager: Stop recording we are still recording ...");
            tagPIDINFO cut;
            lock.Retake();
            MarkCutEntry(entry, cut);
            lock.Release();
            PluginStopRecord(&request, 1);
        } else {
            KillMiniTV();
            // The box needs a moment after its stream closed; a stop request ends the wait and
            // the step, and the notice comes with the next start.
            if (singleTuner && m_pRecordManager && m_pRecordManager->WaitForStop(kKillMiniTVSettleMs)) return 1;
        }
        lock.Retake();
    }
    if (IsContentChanged()) {
        // The UI thread stores the plan and clears the edit flag; the notice follows on a later step.
        // Asked once: the flag stays until the handler has stored the plan.
        lock.Release();
        // The exchange returns the old value, so a save is posted only by the step that turns the
        // flag from false to true. A failed post clears it again, and a later step repeats the
        // request.
        if (!m_bSaveAsked.exchange(true) && !PostMessageW(m_hWnd, WM_AUFNAHME_SAVE_AND_RESET_CONTENT, 0, 0)) {
            m_bSaveAsked = false;
            CTRACE(CTRACE_LEVEL_FAILURE,
                   u"CNuvFormViewAufnahme::RecordManager: Saving record info automatically failed...");
        }
        return 1;
    }
    m_bSaveAsked = false;
    lock.Release();
    SetRecoringIsPending(1, entry.GetID());
    SetRecordingIsPreparing(0);
    CRecordInfo::DumpOleDateTime(u"CNuvFormViewAufnahme::RecordManager: Notify user about recording event...",
                                 marks.notice);
    // StageStop reads this mark: an entry that has neither it nor the recording flag at its end
    // counts as missed.
    entry.SetChannelChangeSignaled(1);
    // A cut made for this entry is told in the program with its notice (the receiver got it already).
    const CString shown = WithCutNotice(m_strMsgRecordingPending);
    // An entry for the live view gets no notice; the others get one when the notify setting is on.
    if (!(entry.GetRecordFormat() & REC_OUTSTREAM_LIVE) && IsNotifyRecording()) {
        MessageOnScreen(reader.get(), m_strMsgRecordingPending);
        ShowMessage(shown);
    }
    // The TV/radio combo stays locked until the recording's stop handling releases it.
    if (singleTuner) {
        // Counted, because several notices can each add a lock before the first recording ends;
        // ReleaseNoticeComboLock takes them off one at a time.
        ++m_nNoticeComboLocks;
        LockModeCombo(TRUE);
    }
    lock.Retake();
    // The mark set above reaches the plan here, under the lock taken again.
    m_RecordingInfo.UpdateElement(&entry);
    return 1;
}

// Makes one attempt to get the box up and returns TRUE if it is. Success marks the entry as woken;
// failure keeps the entry's ID, its start and the time of the try, from which the next attempt is
// paced. The lock is released on both ways out, before the host is told.
BOOL CNuvFormViewAufnahme::StageWakeUp(StepLock& lock, CRecordInfo& entry, double now)
{
    StepGuards guards(*this, StepGuards::AllButUILockers);
    CNHttpReader::StopAllReading();
    std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
    // After a wake-up without an answer the box may be up all the same (slow to answer, or woken
    // by its remote): it is asked first and woken again only while it sleeps or cannot tell.
    const bool again = m_strWakeUpUnansweredID == entry.GetID() && m_dWakeUpUnansweredStart == entry.GetStartTime();
    BOOL standby = TRUE;
    const bool asked = reader && again && reader->GetPowerState(standby);
    // A first attempt goes straight to WakeUp. On a repeated one, a box that says it is awake
    // counts as up without another request; one that reports standby, or whose state cannot be
    // read, is woken again.
    const bool up = reader && ((asked && !standby) || reader->WakeUp());
    if (up) {
        CTRACE(16, u"CNuvFormViewAufnahme::RecordManager: Recever waked up...");
        m_strWakeUpUnansweredID.Empty();
        m_dWakeUpTriedAt = 0;
        entry.SetWakedUp(1);
        m_RecordingInfo.UpdateElement(&entry);
        lock.Release();
        {
            std::lock_guard<std::mutex> guard(m_WakeUpNoticeLock);
            // Once the box has answered, the overdue notice is forgotten, so the same entry could
            // be told again if it became overdue once more.
            std::erase(m_WakeUpOverdueTold, std::pair<CString, double>(entry.GetID(), entry.GetStartTime()));
        }
        SetReceiverWakedUp(1);
        return TRUE;
    }
    CTRACE(CTRACE_LEVEL_FAILURE,
           u"CNuvFormViewAufnahme::RecordManager: Recever wakeup failed, trying again with a later step...");
    m_strWakeUpUnansweredID = entry.GetID();
    m_dWakeUpUnansweredStart = entry.GetStartTime();
    // The pace counts from the try's end: a box that held its answer is not asked again at once.
    double end = now;
    // If a step begins at 20:00:00 and the request takes 25 seconds, the pace counts from
    // 20:00:25. A clock that fails or lies behind the step's time is replaced by the step's time.
    if (!GetReceiverTime(&end) || end < now) end = now;
    m_dWakeUpTriedAt = end;
    lock.Release();
    // The box said it sleeps: the host (the Standby / Online button) shows what was read.
    if (asked) SetReceiverWakedUp(0);
    return FALSE;
}

// Brings the receiver to the entry's mode and channel. A mode that does not match is handed to the
// UI thread first, and the zap is left to a later step. After a successful switch the host's
// current channel follows and the PIDs are read anew; a failed switch closes the entry.
BOOL CNuvFormViewAufnahme::StageZap(StepLock& lock, CRecordInfo& entry)
{
    CTRACE(16, u"CNuvFormViewAufnahme::RecordManager: Switching Channel and Display mode...");
    CNHttpReader::StopAllReading();
    CChannel channel(entry.GetBouquetID(), entry.GetChannelID(), entry.GetChannelName(), entry.GetSatIdx(),
                     COleDateTime(), 0, 0, 0);
    StepGuards guards(*this, StepGuards::All);
    // Checked before the receiver is touched, so an unsaved plan is stored first and nothing has
    // to be undone.
    if (IsContentChanged()) {
        lock.Release();
        PostMessageW(m_hWnd, WM_AUFNAHME_SAVE_AND_RESET_CONTENT, 0, 0);
        return 1;
    }
    if (IsSingleTunerBox(GetReceiverType()) && m_hWnd)
        ::PostMessageW(m_hWnd, WM_AUFNAHME_THREAD_UI, THREAD_UI_MODE_COMBO, 0);
    std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
    _ReceiverDispalyMode receiverMode = DisplayModeUnknown;
    // Without a readable mode the zap is left alone; the entry stays unmarked and is not counted
    // as failed.
    if (!reader || !reader->GetReceiverMode(receiverMode)) {
        lock.Release();
        return 1;
    }
    const int entryMode = entry.GetBoxDisplayMode();
    // The panel, the receiver and the entry must all agree. With the panel and the receiver on TV
    // and an entry for radio, the second test fails and a mode change is asked for.
    if (m_nDisplayMode != receiverMode || receiverMode != entryMode) {
        lock.Release();
        if (!m_bDisplayModeChangePending) {
            // Set before the post, so the handler's clear is never overtaken.
            m_bDisplayModeChangePending = true;
            // The message carries a pointer that is read after this method has returned, so the
            // entry is copied to static storage. The pending flag keeps later steps from
            // overwriting the copy before the handler is done.
            g_RecordInfoModeChange = entry;
            if (!PostMessageW(m_hWnd, WM_AUFNAHME_CHANGE_DISPLAY_MODE, 1,
                              reinterpret_cast<LPARAM>(static_cast<CObject*>(&g_RecordInfoModeChange))))
                m_bDisplayModeChangePending = false;
        }
        return 1;
    }
    const DWORD wait = GetChannelSwitchWaitTime();
    const BOOL radio = entryMode == DisplayModeRadio;
    // Must come before the switch: the host's current channel is overwritten further down, and
    // from then on the user's own channel could no longer be read from it.
    RememberChannelBeforeZap(entry, radio);
    BOOL switched = reader->SetChannel(&channel, wait);
    // One repeat, then the zap counts as failed.
    if (!switched) switched = reader->SetChannel(&channel, wait);
    // A view may have removed the entry while the receiver switched: the user's channel comes back.
    if (switched && !IsStillPlanned(entry)) {
        ChannelBeforeZap before;
        // The remembered channel is taken while the lock is held, but put back after its release,
        // since that talks to the receiver and the host.
        const BOOL remembered = TakeChannelBeforeZap(entry, before);
        lock.Release();
        if (remembered) PutChannelBack(before, entry);
        return 1;
    }
    if (switched) {
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CNuvFormViewAufnahme::RecordManager: Switching channel successful...");
        entry.SetChannelChanged(1);
        // Written to the plan before the lock is given up, so the switched state is recorded ahead
        // of the slower host calls and the PID refresh.
        m_RecordingInfo.UpdateElement(&entry);
        lock.Release();
        SetCurrentChannelName(entry.GetChannelName(), radio);
        SetCurrentBouquetID(entry.GetBouquetID(), radio);
        SetCurrentChannelID(entry.GetChannelID(), radio);
        SetCurrentChannelSatIdx(entry.GetSatIdx());
        SetCurrentSelectedChannel(entry.GetChannelID(), entryMode);
        RemarkChannel();
        CNHttpReader::ResetPIDCache();
        CTRACE(16, u"CNuvFormViewAufnahme::RecordManager: Force WEB-IF to update PID's (step0) ...");
        CPIDArray scratch;
        UpdatePIDs(scratch);
        NotifyChannelSwitched(1);
        // The list shows the switched state now; the host keeps the recording's channel, unless a
        // view removed the entry during the PID refresh and the user's channel was put back.
        if (m_hWnd) ::PostMessageW(m_hWnd, WM_AUFNAHME_THREAD_UI, THREAD_UI_REDRAW_RECORDLIST, 0);
        // Asked a second time because the lock was free during the refresh. If the entry is gone,
        // writing its channel again would overwrite the one that was put back for the user.
        if (!IsStillPlanned(entry)) return 1;
        SetCurrentChannelID(entry.GetChannelID(), radio);
        SetCurrentChannelName(entry.GetChannelName(), radio);
        SetCurrentBouquetID(entry.GetBouquetID(), radio);
        SetCurrentChannelSatIdx(entry.GetSatIdx());
        return 1;
    }
    CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::RecordManager: Switching channel failed...");
    CLOG(CLOG_LEVEL_ERROR, __FILE__, __LINE__,
         u"CNuvFormViewAufnahme::RecordManager: Channel - Switch was not successful....");
    CTRACE(8, u"CNuvFormViewAufnahme::RecordManager: Channel - Switch was not successful....");
    // The entry is closed in the plan as finished and failed before the lock is released. Then the
    // host gets its stop request and the user the failure message.
    entry.SetChannelChanged(0);
    entry.SetIsRecording(1);
    entry.SetRecordingFinished(1);
    entry.SetSignaledFailed(1);
    m_RecordingInfo.UpdateElement(&entry);
    tagPIDINFO request;
    FillRequest(request, entry);
    lock.Release();
    PluginStopRecord(&request, 0);
    TellRecordingFailed(reader.get(), TRUE);
    return 1;
}

// Finds the recording that has to give way to the next one, ends it in the plan and fills the stop
// request for it. If none runs it returns FALSE and leaves the request untouched. The first
// running entry found is the one that is cut.
BOOL CNuvFormViewAufnahme::MarkCutEntry(const CRecordInfo& next, tagPIDINFO& request)
{
    CRecordInfo running;
    bool found = false;
    {
        CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
        for (int i = 0; i < m_RecordingInfo.GetSize() && !found; ++i) {
            CRecordInfo* e = m_RecordingInfo.GetAt(i);
            if (!e || !RecordPlan::IsRunning(*e)) continue;
            // Both ID and start must match to be the same entry; another date of the same
            // periodical entry can therefore still be cut.
            if (e->GetID() == next.GetID() && e->GetStartTime() == next.GetStartTime()) continue;
            // Ended here, so the plan walks it no further; the stop notice removes it.
            e->SetRecordingFailed(1);
            e->SetRecordingFinished(1);
            e->ResetPeriodical();
            // Copied after the marks are set and while the lock is held, so the request below is
            // built from the ended state without pointing into the plan.
            running = *e;
            found = true;
        }
    }
    if (!found) return FALSE;
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CNuvFormViewAufnahme::RecordManager: the recording (%s) gives way to (%s)...",
           running.GetTitel().GetString(), next.GetTitel().GetString());
    m_strCutEntryID = running.GetID();
    m_dCutEntryStart = running.GetStartTime();
    FillRequest(request, running);
    return TRUE;
}

// There is one slot: each zap replaces what the last one stored. The entry's ID and start are kept
// with the channel, so that it can be claimed only for the zap it belongs to.
void CNuvFormViewAufnahme::RememberChannelBeforeZap(const CRecordInfo& entry, BOOL bRadio)
{
    ChannelBeforeZap before;
    before.strEntryID = entry.GetID();
    before.dStart = entry.GetStartTime();
    before.bRadio = bRadio;
    const int mode = bRadio ? 1 : 0;
    GetCurrentBouquetID(before.strBouquetID, mode);
    GetCurrentChannelID(before.strChannelID, mode);
    GetCurrentChannelName(before.strChannelName, mode);
    GetCurrentSatIdx(before.strSatIdx);
    m_ChannelBeforeZap = before;
}

// Looks the entry up by ID and start, because the caller's entry says nothing about a removal from
// the plan. The answer holds for the moment of the search, which is why StageZap asks twice.
BOOL CNuvFormViewAufnahme::IsStillPlanned(const CRecordInfo& entry)
{
    CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
    for (int i = 0; i < m_RecordingInfo.GetSize(); ++i) {
        const CRecordInfo* e = m_RecordingInfo.GetAt(i);
        if (e && e->GetID() == entry.GetID() && e->GetStartTime() == entry.GetStartTime()) return TRUE;
    }
    return FALSE;
}

// Hands the remembered channel out once. The slot is cleared with the taking, so when two places
// notice the same removal, the second gets FALSE and the channel is not put back twice.
BOOL CNuvFormViewAufnahme::TakeChannelBeforeZap(const CRecordInfo& gone, ChannelBeforeZap& before)
{
    if (m_ChannelBeforeZap.strEntryID.IsEmpty() || m_ChannelBeforeZap.strEntryID != gone.GetID() ||
        m_ChannelBeforeZap.dStart != gone.GetStartTime())
        return FALSE;
    before = m_ChannelBeforeZap;
    m_ChannelBeforeZap = ChannelBeforeZap();
    return TRUE;
}

// Returns the receiver to the channel from before the zap. The host's current channel is changed
// only after the receiver has accepted the switch, so after a failure the two are not told
// different things by this method.
void CNuvFormViewAufnahme::PutChannelBack(const ChannelBeforeZap& before, const CRecordInfo& gone)
{
    CTRACE(CTRACE_LEVEL_PROGRESS,
           u"CNuvFormViewAufnahme::RecordManager: the entry (%s) left the plan during its zap, channel put back",
           gone.GetTitel().GetString());
    // An empty channel ID means the host named no channel before the zap, so there is nothing to
    // return to.
    if (before.strChannelID.IsEmpty()) return;
    std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
    CChannel channel(before.strBouquetID, before.strChannelID, before.strChannelName, before.strSatIdx, COleDateTime(),
                     0, 0, 0);
    const DWORD wait = GetChannelSwitchWaitTime();
    // The second SetChannel runs only if the first one failed, as in StageZap.
    if (!reader || (!reader->SetChannel(&channel, wait) && !reader->SetChannel(&channel, wait))) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::RecordManager: putting the channel back failed...");
        return;
    }
    SetCurrentChannelName(before.strChannelName, before.bRadio);
    SetCurrentBouquetID(before.strBouquetID, before.bRadio);
    SetCurrentChannelID(before.strChannelID, before.bRadio);
    SetCurrentChannelSatIdx(before.strSatIdx);
    SetCurrentSelectedChannel(before.strChannelID, before.bRadio ? DisplayModeRadio : DisplayModeTV);
    RemarkChannel();
}

// Reads the PIDs, shows the channel's properties in the host, builds the list of what to record
// and starts it by the entry's format. bGoOn becomes true where nothing was started and nothing
// needs telling: a failure told before, no remote call from the host, or a format without a start.
BOOL CNuvFormViewAufnahme::StageStart(StepLock& lock, CRecordInfo& entry, int nLateSeconds, bool& bGoOn)
{
    bGoOn = false;
    StepGuards guards(*this, StepGuards::All);
    std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
    _ReceiverType box = BoxTypeUnknown;
    CNHttpReader::GetBoxType(box);
    const BOOL pmt = IsPMTWanted(box, entry.GetBoxDisplayMode());
    _ReceiverDispalyMode receiverMode = DisplayModeUnknown;
    if (reader) reader->GetReceiverMode(receiverMode);
    CTRACE(16, u"CNuvFormViewAufnahme::RecordManager: Start recording ...");
    CLOG(CLOG_LEVEL_INFO, __FILE__, __LINE__, u"CNuvFormViewAufnahme::RecordManager: Start recording ...");
    CTRACE(16, u"CNuvFormViewAufnahme::RecordManager: Start recording , reading PID's");
    CPIDArray pids;
    // A failed read does not end the stage here. The list, empty or not, goes to BuildGrabList,
    // and its result decides.
    if (reader && reader->GetAllPIDs(pids, pmt, 0, 0, 0))
        CTRACE(16, u"CNuvFormViewAufnahme::RecordManager: %d PID's found ...", pids.GetSize());
    else CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::RecordManager Reading PID's failed...");
    if (pids.GetSize() == 0)
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::RecordManager: Start recording , PIDs count == 0");

    // The display calls below go to the host, so they run without the lock; it is taken again
    // before the entry is changed.
    lock.Release();
    CTRACE(u"CNuvFormViewAufnahme::RecordManager: Updating GUI ...");
    DisplayCurrentChannelAC3(pids.FindDigitalAudio() != nullptr);
    DisplayCurrentChannelStereo(pids.FindStereo() != nullptr);
    // Either the channel's name or its PIDs can mark it as HD, but not in display mode 1.
    DisplayCurrentChannelHD((CChannel::IsChannnelNameHD(entry.GetChannelName()) || pids.FindHD() != nullptr) &&
                            m_nDisplayMode != 1);
    SetRecordingRemainTime(1, 0);
    lock.Retake();

    CPIDArray grab;
    const BOOL built = BuildGrabList(pids, entry, pmt, receiverMode == DisplayModeRadio, grab);
    // Marks already set are kept. For a fresh entry a built list gives recording 1 and failed 0,
    // and a list that could not be built gives 0 and 1; an entry already marked as recording does
    // not lose that mark here.
    if (!entry.GetIsRecording()) entry.SetIsRecording(built);
    if (!entry.IsRecordingFailed()) entry.SetRecordingFailed(!built);
    m_RecordingInfo.UpdateElement(&entry);

    tagPIDINFO request;
    FillRequest(request, entry);
    if (!built) {
        // The failure was told in an earlier step, so the entry is passed over quietly and the
        // walk goes on.
        if (entry.IsSignaledFailed()) {
            bGoOn = true;
            return 1;
        }
        entry.SetSignaledFailed(1);
        entry.SetRecordingFailed(1);
        entry.SetRecordingFinished(1);
        m_RecordingInfo.UpdateElement(&entry);
        CLOG(CLOG_LEVEL_ERROR, __FILE__, __LINE__,
             u"CNuvFormViewAufnahme::RecordManager: StartRecord failed, Entry in record list will be deleted....");
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::RecordManager: Entry in record list will be deleted....");
        lock.Release();
        PluginStopRecord(&request, 0);
        TellRecordingFailed(reader.get(), TRUE);
        UIAfterStart(TRUE);
        return 1;
    }
    // Done after the check above, so only a request with a usable list gets its PIDs.
    AddStartPIDs(&request, entry, pids, grab, IsWEBIfProtocolHttps());
    CTRACE(16, u"CNuvFormViewAufnahme::RecordManager: Start recording....");
    tagBASEPARAM* base = GetBaseParam();
    if (!base || !base->pRemoteCall) {
        bGoOn = true;
        return 1;
    }
    switch (StartKindOf(entry.GetRecordFormat())) {
    case StartKind::Record: {
        // An entry still being recorded is stopped first (and told), not dropped by the start.
        tagPIDINFO cut;
        // Marked while the lock is still held; the stop request for the cut recording then goes
        // out without it, and before the new start.
        const BOOL cutting = MarkCutEntry(entry, cut);
        lock.Release();
        if (cutting) {
            CTRACE(16, u"CNuvFormViewAufnahme::RecordManager: Stop recording we are still recording ...");
            PluginStopRecord(&cut, 1);
        }
        if (PluginStartRecord(&request)) {
            // The other views learn on the UI thread that this entry now runs.
            if (m_hWnd) ::PostMessageW(m_hWnd, WM_AUFNAHME_THREAD_UI, THREAD_UI_ANNOUNCE_RUNNING, 0);
            // A late start says how much of the recording is missing, in the log and to the user.
            CString started = m_strMsgRecordingStarted;
            // 125 seconds give 2 and 5, written as 2:05 in the log. The text for the user takes
            // the same two whole numbers, minutes and then seconds.
            if (nLateSeconds > 0) {
                started.Format(m_strMsgRecordingLate, nLateSeconds / 60, nLateSeconds % 60);
                CLOG(CLOG_LEVEL_INFO, __FILE__, __LINE__,
                     u"CNuvFormViewAufnahme::RecordManager: Late start, the first %d:%02d min. of the recording "
                     u"are missing ...",
                     nLateSeconds / 60, nLateSeconds % 60);
            }
            if (IsNotifyRecording()) {
                if (IsMultipleWEBIFAccessAllowed()) MessageOnScreen(reader.get(), started);
                ShowMessage(WithCutNotice(started));
            }
            // A box with one tuner cannot show other channels while it records.
            UIAfterStart(CNHttpReader::IsReceiverNeutrinoHD() || CNHttpReader::IsReceiverEnigmaHD() ||
                         CNHttpReader::IsReceiverFortis());
            return 1;
        }
        // The start ran without the lock, so it is taken again just to write the failure to the
        // plan.
        lock.Retake();
        entry.SetSignaledFailed(1);
        entry.SetRecordingFailed(1);
        entry.SetRecordingFinished(1);
        m_RecordingInfo.UpdateElement(&entry);
        lock.Release();
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::RecordManager: PluginStartRecord failed...");
        CLOG(CLOG_LEVEL_ERROR, __FILE__, __LINE__, u"CNuvFormViewAufnahme::RecordManager: PluginStartRecord failed...");
        WithCutNotice(CString());  // a cut's notice is not carried on to a later recording
        DisplayStreamStatistics(1);
        PluginStopRecord(&request, 0);
        // When the receiver may not be asked by several at once, the null reader leaves out the TV
        // screen and the program's message remains.
        TellRecordingFailed(IsMultipleWEBIFAccessAllowed() ? reader.get() : nullptr, TRUE);
        UIAfterStart(TRUE);
        return 1;
    }
    case StartKind::LiveView: {
        tagPIDINFO live;
        // A request of its own, filled afresh, so it does not carry the PIDs that were added above
        // for a recording.
        FillRequest(live, entry);
        if (EnableMiniTVStreaming(1, 1)) {
            lock.Release();
            if (m_hWnd) ::PostMessageW(m_hWnd, WM_AUFNAHME_THREAD_UI, THREAD_UI_ANNOUNCE_RUNNING, 0);
        } else {
            // A view that does not stream ends the entry at once; the live view is closed and the
            // host is told to stop.
            entry.SetRecordingFailed(1);
            entry.SetRecordingFinished(1);
            m_RecordingInfo.UpdateElement(&entry);
            lock.Release();
            CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::RecordManager: live view not streaming...");
            KillMiniTV();
            DisplayStreamStatistics(0);
            PluginStopRecord(&live, 0);
        }
        UIAfterStart(TRUE);
        return 1;
    }
    case StartKind::Nothing: bGoOn = true; return 1;
    }
    return 1;
}

// Ends an entry, both at its regular end and when that end was passed without a stop. The plan is
// settled first under the lock; the host calls that may take time follow after the release.
BOOL CNuvFormViewAufnahme::StageStop(StepLock& lock, CRecordInfo& entry, bool bOverdue)
{
    // Only this guard is taken while the lock is held. The full set comes further down, once it is
    // free.
    StepGuards alive(*this, StepGuards::AliveWatcher);
    // Its slot passed before any stage ran: nothing of it runs, the live view the user watches
    // stays; the host's stop notice still reports the failure.
    const bool missed = !entry.GetChannelChangeSignaled() && !entry.GetIsRecording();
    // Its box never answered a wake-up in the slot: given up only now.
    const bool noBox = bOverdue && RecordPlan::IsAwaitingWakeUp(entry);
    if (noBox) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::RecordManager: Recever wakeup failed, so aborting...");
        CLOG(CLOG_LEVEL_ERROR, __FILE__, __LINE__,
             u"CNuvFormViewAufnahme::RecordManager: Recever wakeup failed, so aborting...");
    }
    if (missed)
        CTRACE(CTRACE_LEVEL_FAILURE,
               u"CNuvFormViewAufnahme::RecordManager: Recording event missed, receiver not reachable in its time ...");
    CTRACE(16, u"CNuvFormViewAufnahme::RecordManager: Stop recording event...");
    tagPIDINFO request;
    // Filled before the marks are set, so the request shows the entry as it was when its end came.
    FillRequest(request, entry);
    // An end reached in time counts as a success, an overdue one as a failure.
    entry.SetRecordingFailed(bOverdue ? 1 : 0);
    entry.SetRecordingFinished(1);
    entry.ResetPeriodical();
    m_RecordingInfo.UpdateElement(&entry);
    lock.Release();
    // Called after the release, since it takes the notice lock and may post to the window; a
    // regular stop has no wake-up notices to close.
    if (bOverdue) EndWakeUpNotices(entry, noBox);
    SetRecordingRemainTime(1, 100);
    StepGuards guards(*this, StepGuards::All);
    CTRACE(16, u"CNuvFormViewAufnahme::RecordManager: Stop recording correctly ...");
    const int format = entry.GetRecordFormat();
    // An exact comparison: a format that combines the live view with a recording bit goes to the
    // second branch, where the stop request is sent and the live view is left open.
    if (format == REC_OUTSTREAM_LIVE) {
        PluginStopRecord(&request, 0);
        if (!missed) KillMiniTV();
    } else if (format & (REC_OUTSTREAM_MPG | REC_OUTSTREAM_MPV_MPA | REC_OUTSTREAM_TS | REC_OUTSTREAM_MP3)) {
        PluginStopRecord(&request, 0);
    }
    CTRACE(16, bOverdue ? u"CNuvFormViewAufnahme::RecordManager: Stop recording finished because recorden endpoint "
                          u"reached ..."
                        : u"CNuvFormViewAufnahme::RecordManager: Stop recording finished correctly ...");
    return 1;
}
