/*
 * Runs the program against a mocked logind and checks its power handling: the locks it holds, its
 * answers to a suspend or the end of the session, the way into sleep and back, and the calls that
 * suspend or hibernate the PC. A test first builds the surroundings (mock, stored plan, simulated
 * receiver or bus address), then hands RunStarted a lambda that works inside the running program.
 * There it changes a state or sends a signal, pumps until the effect shows or a limit passes, and
 * notes what it sees in a local record. The lambda ends by posting the exit command, and the
 * record is judged after the run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CoreComVariant.h"
#include "DbusMockLogind.h"
#include "DialogAnswers.h"
#include "FrameRun.h"
#include "LogindMockSignals.h"
#include "RecordInfoArray.h"
#include "RecordPlanStore.h"
#include "RemoteCall.h"

namespace {
// All bits set, compared with GetAliveTimerId to tell a stopped timer from a running one.
constexpr UINT_PTR kNoTimer = static_cast<UINT_PTR>(-1);

class PowerTest : public FrameRunFixture {};
}  // namespace

// Which logind locks the program holds for live TV and the recording states, and whether it
// refuses a suspend.
TEST_F(PowerTest, InhibitorTable)
{
    // Declared outside the run so that the mock outlives the program and can still be asked for
    // leftover locks at the end of the test.
    DbusMockLogind logind;
    ASSERT_TRUE(logind.ok());
    struct Row {
        const char* state;
        bool live, recording, preparing, pending;
        // Expected numbers of "idle:sleep" and "sleep" block locks; refusal also decides which
        // answer the suspend query must give.
        int keepAwake, refusal;
    };
    // Live TV alone keeps the PC awake but lets a suspend through (1, 0), while any recording
    // state also refuses it (1, 1). Live TV together with a pending recording still gives one
    // keep-awake lock, not two. The closing idle row checks that the locks are given back.
    const Row rows[] = {
        {"idle", false, false, false, false, 0, 0},       {"live TV", true, false, false, false, 1, 0},
        {"recording", false, true, false, false, 1, 1},   {"preparing", false, false, true, false, 1, 1},
        {"pending", false, false, false, true, 1, 1},     {"live TV and pending", true, false, false, true, 1, 1},
        {"idle again", false, false, false, false, 0, 0},
    };
    struct Seen {
        // No count can be -1, so a row the run never reached fails its comparison.
        int keepAwake = -1, refusal = -1, delay = -1;
        LRESULT query = 0;
    };
    std::vector<Seen> seen(std::size(rows));
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        for (size_t i = 0; i < std::size(rows); ++i) {
            const Row& row = rows[i];
            // The live window carries over from row to row, so it is made only when missing and
            // closed only when present. The three recording flags are simply set anew in each row.
            if (row.live && !app.m_pMiniTV) FakeLiveWindow(app);
            if (!row.live && app.m_pMiniTV) app.m_pMiniTV->SendMessage(WM_CLOSE, 0, 0);
            app.m_bRecording = row.recording;
            app.SetRecordingPreparing(row.preparing);
            app.SetRecordingPending(row.pending);
            // The keep-awake tick.
            f->SendMessage(WM_TIMER, CMainFrame::TIMER_KEEP_AWAKE, 0);
            // The result is ignored on purpose: when the limit passes, the counts read next differ
            // from the row and the expectations after the run report them under the row's name.
            PumpUntil(
                [&] {
                    return LogindMock::Count(logind, "idle:sleep", "block") == row.keepAwake &&
                           LogindMock::Count(logind, "sleep", "block") == row.refusal;
                },
                3000);
            seen[i].keepAwake = LogindMock::Count(logind, "idle:sleep", "block");
            seen[i].refusal = LogindMock::Count(logind, "sleep", "block");
            seen[i].delay = LogindMock::Count(logind, "sleep", "delay");
            // The handler is asked directly, with no sleep signal sent, so the row's state alone
            // decides the answer.
            seen[i].query = f->OnPowerBroadcast(CQanvisFrameRuntime::PBT_APMQUERYSUSPEND, 0);
        }
        app.m_bRecording = FALSE;
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].state);
        EXPECT_EQ(seen[i].keepAwake, rows[i].keepAwake);
        EXPECT_EQ(seen[i].refusal, rows[i].refusal);
        // The delay lock does not depend on the row: exactly one is held in every state, idle
        // included.
        EXPECT_EQ(seen[i].delay, 1);
        EXPECT_EQ(seen[i].query, rows[i].refusal ? CQanvisFrameRuntime::BROADCAST_QUERY_DENY : TRUE);
    }
    // Every lock goes with the program.
    EXPECT_TRUE(PumpUntil([&] { return logind.Inhibitors() && logind.Inhibitors()->empty(); }, 3000));
}

// While a recording is pending, the log-out and the shut-down wait: a logind "shutdown" block that
// names the recording by its title, taken anew when another entry is pending and given back when
// none is. The recording manager's notice carries the stored entry's record ID, as its scheduler
// sends it; the session manager's question gets the same answer.
TEST_F(PowerTest, APendingRecordingHoldsOffTheEndOfTheSessionWithItsTitle)
{
    DbusMockLogind logind;
    ASSERT_TRUE(logind.ok());
    // the plan where the recording manager stores it
    AppProfile::SetRegistryKey(u"QanvisNG HD\\_Linux");
    CRecordInfoArray plan;
    for (const char16_t* title : {u"Tatort", u"Sportschau"}) {
        auto* entry = new CRecordInfo;
        entry->SetChannelID(u"1:0:19:2B66:3F3:1:C00000:0:0:0:");
        entry->SetTitle(title);
        entry->SetStartTime(COleDateTime(2040, 6, 4, 20, 15, 0).m_dt);
        // The duration is a fraction of a day: 90 / 1440.0 = 0.0625, or 90 minutes. With an
        // integer 1440 the division would give 0.
        entry->SetDuration(90 / 1440.0);
        plan.Add(entry);
    }
    // Stored before the program starts, because the later requests carry only a record ID and the
    // title in the block's reason has to come from the plan.
    ASSERT_EQ(RecordPlanStore::SaveList(RecordPlanStore::szRecordingInfo, plan), RecordPlanStore::SaveDone);
    const std::string tatort = TextConv::ToUtf8(static_cast<LPCTSTR>(plan.GetAt(0)->GetID()));
    const std::string sportschau = TextConv::ToUtf8(static_cast<LPCTSTR>(plan.GetAt(1)->GetID()));
    struct Row {
        const char* state;
        // -1 sends no request and looks at the state after the start; 1 and 0 are sent as the
        // flag.
        int pending;
        std::string recordID;
        const char* reason;  // the shutdown block's reason; null: no block
    };
    // The two titled rows follow each other without a 0 between them, so the second passes only if
    // the block is exchanged and not kept or doubled.
    const Row rows[] = {
        {"idle", -1, "", nullptr},
        {"pending", 1, tatort, "Record still running. \"Tatort\""},
        {"the next entry pending", 1, sportschau, "Record still running. \"Sportschau\""},
        {"an entry the plan does not hold", 1, "{00000000-0000-0000-0000-000000000000}", "Record still running."},
        {"none pending", 0, "", nullptr},
    };
    struct Seen {
        std::vector<std::string> want, blocks;
        // Neither TRUE nor FALSE, so a row that was not reached cannot pass.
        BOOL query = -1;
    };
    std::vector<Seen> seen(std::size(rows));
    // The expected entry has the form what|who|why|mode, for example: shutdown|QanvisNG HD|Record
    // still running. "Tatort"|block. A row without a reason keeps an empty list, which means that
    // no shutdown block may exist.
    for (size_t i = 0; i < std::size(rows); ++i)
        if (rows[i].reason) seen[i].want = {std::string("shutdown|QanvisNG HD|") + rows[i].reason + "|block"};
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        for (size_t i = 0; i < std::size(rows); ++i) {
            const Row& row = rows[i];
            if (row.pending >= 0) {
                // The request's parameters go by position, the flag first and the record ID
                // second. The array belongs to the caller, which destroys it after the call.
                SAFEARRAY* params = nullptr;
                ASSERT_TRUE(CCoreTools::AddVariantParamToSafeArray(&params, CCoreComVariant(LONG(row.pending))));
                ASSERT_TRUE(CCoreTools::AddVariantParamToSafeArray(
                    &params, CCoreComVariant(CString(TextConv::FromUtf8(row.recordID).c_str()))));
                EXPECT_EQ(app.RemoteExecute(REMOTEACTION::SetRecordingIsPending, &params), S_OK);
                CCoreTools::DestroySafeArray(&params);
            }
            // Keeps the entries that start with "shutdown|" and end with the six characters
            // "|block", so sleep locks and delay locks drop out. The size test comes before substr
            // because size() - 6 would wrap around on a shorter string.
            const auto shutdownBlocks = [&] {
                std::vector<std::string> out;
                if (auto list = logind.Inhibitors())
                    for (const std::string& s : *list)
                        if (s.rfind("shutdown|", 0) == 0 && s.size() > 6 && s.substr(s.size() - 6) == "|block")
                            out.push_back(s);
                return out;
            };
            // Whole lists are compared, so an old block still standing beside the new one does not
            // count as done.
            PumpUntil([&] { return shutdownBlocks() == seen[i].want; }, 3000);
            seen[i].blocks = shutdownBlocks();
            seen[i].query = f->OnQueryEndSession();
        }
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].state);
        // The session question is refused in each row that expects a block, also where the reason
        // has no title.
        EXPECT_EQ(seen[i].query, rows[i].reason ? FALSE : TRUE);
        EXPECT_EQ(seen[i].blocks, seen[i].want);
    }
}

// logind's PrepareForSleep(true) runs the suspend sequence under the delay lock; three wake-up
// signals give one resume, which brings the receiver, the timers and the watchdog back.
TEST_F(PowerTest, SuspendAndThreeWakeUpsGiveOneResume)
{
    DbusMockLogind logind;
    ASSERT_TRUE(logind.ok());
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // The port is taken from the simulator once it has started, and seeded before the program
    // runs.
    Seed(sim.Port());
    struct {
        // Each field starts at a value its expectation rejects, so a step that was skipped shows
        // up as a failure.
        bool suspended = false, delayGone = false, resumed = false, delayBack = false;
        LONG watchDogAsleep = -1, watchDogAwake = -1;
        bool aliveAsleep = true, aliveAwake = false, online = false;
        int suspendNotices = 0, wakeupNotices = 0, resumes = 0;
    } seen;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        Watch(app);
        CQanvisFrameRuntime* f = Frame(app);
        ASSERT_TRUE(LogindMock::EmitPrepareForSleep(true));
        seen.suspended = PumpUntil([&] { return f->IsSuspending(); });
        // Giving back the delay lock is what lets logind go on to sleep, so the sleeping state is
        // read only after the lock is gone.
        seen.delayGone = PumpUntil([&] { return LogindMock::Count(logind, "sleep", "delay") == 0; }, 3000);
        seen.watchDogAsleep = f->GetWatchDogCount();
        seen.aliveAsleep = f->GetAliveTimerId() != kNoTimer;
        seen.suspendNotices = Said("OnLevelSystemSuspend");
        // The three signals go out with no wait for the resume between them, so the later ones can
        // arrive while the first is still being handled.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(LogindMock::EmitPrepareForSleep(false));
        // Both conditions are needed: the suspend can be over while the program still waits for
        // the receiver to answer.
        seen.resumed = PumpUntil([&] { return !f->IsSuspending() && !f->IsWaitingForReceiver(); }, 20000);
        // Time for a late second resume to show itself.
        PumpUntil([] { return false; }, 500);
        seen.resumes = f->GetResumeCount();
        seen.delayBack = LogindMock::Count(logind, "sleep", "delay") == 1;
        seen.watchDogAwake = f->GetWatchDogCount();
        seen.aliveAwake = f->GetAliveTimerId() != kNoTimer;
        seen.online = app.m_bReceiverConnected;
        seen.wakeupNotices = Said("OnLevelSystemWakeup");
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(seen.suspended);
    EXPECT_TRUE(seen.delayGone);
    EXPECT_EQ(seen.watchDogAsleep, 0);
    EXPECT_FALSE(seen.aliveAsleep);
    EXPECT_GE(seen.suspendNotices, 1);
    EXPECT_TRUE(seen.resumed);
    EXPECT_EQ(seen.resumes, 1);
    EXPECT_TRUE(seen.delayBack);
    EXPECT_TRUE(seen.online);
    EXPECT_TRUE(seen.aliveAwake);
    // Counted down for the sleep, counted up again on the way back online.
    EXPECT_EQ(seen.watchDogAwake, 1);
    EXPECT_GE(seen.wakeupNotices, 1);
}

// The live window's sleep timer asks for a shut-down of kind 1: the plug-ins hear of it, then the
// PC is suspended; kind 0 hibernates.
TEST_F(PowerTest, SleepTimerCallsSuspend)
{
    DbusMockLogind logind;
    ASSERT_TRUE(logind.ok());
    struct {
        bool suspend = false, hibernate = false;
        int notices = 0;
    } seen;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        Watch(app);
        app.m_pMainWnd->PostMessage(WM_CALLBACK_SHUTDOWN, 1, 0);
        // The mock logs a call as its method name and argument; False is logind's "interactive"
        // parameter, which means no authentication prompt.
        seen.suspend =
            PumpUntil([&] { return LogindMock::CallLogText(logind).find("Suspend False") != std::string::npos; }, 5000);
        // Read before the second request, so the count covers the suspend alone.
        seen.notices = Said("OnLevelSystemSuspend");
        app.m_pMainWnd->PostMessage(WM_CALLBACK_SHUTDOWN, 0, 0);
        // The log still holds the earlier call, but "Hibernate False" cannot match it.
        seen.hibernate = PumpUntil(
            [&] { return LogindMock::CallLogText(logind).find("Hibernate False") != std::string::npos; }, 5000);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(seen.suspend) << LogindMock::CallLogText(logind);
    EXPECT_TRUE(seen.hibernate) << LogindMock::CallLogText(logind);
    EXPECT_GE(seen.notices, 1);
}

// Without a system bus the power features are off and the program runs as before.
TEST_F(PowerTest, WithoutASystemBusThePowerFeaturesAreOff)
{
    // A socket path in the test's own directory that nothing listens on. The variable is set
    // before the run, so the program's connection to the system bus goes there and fails.
    const std::string address = "unix:path=" + m_dir.path() + "/no_bus";
    ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
    struct {
        // Both start as TRUE because the test expects FALSE.
        BOOL hibernate = TRUE, refused = TRUE;
        LRESULT query = 0;
    } seen;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        seen.hibernate = f->IsHibernateAvail();
        app.SetRecordingPending(TRUE);
        // Asked while a recording is pending, the state that brings a "sleep" block when logind is
        // there, so FALSE here comes from the missing bus.
        seen.refused = f->IsSleepRefused();
        seen.query = f->OnPowerBroadcast(CQanvisFrameRuntime::PBT_APMQUERYSUSPEND, 0);
        app.SetRecordingPending(FALSE);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(seen.hibernate);
    EXPECT_FALSE(seen.refused);
    // The program's own answer still refuses while a recording is pending.
    EXPECT_EQ(seen.query, CQanvisFrameRuntime::BROADCAST_QUERY_DENY);
}
