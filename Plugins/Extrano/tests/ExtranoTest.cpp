// Extrano on the test host against the receiver simulator (Enigma 2 and Neutrino HD): the clock
// hands the host each receiver second once, close behind the PC's second; suspend, a changed
// system time and a missing receiver type do what they must; the standby toggle reaches the
// receiver and its button follows the host's states.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <dirent.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CoreComVariant.h"
#include "CoreTools.h"
#include "ExtranoPanel.h"
#include "GuiTestEnv.h"
#include "NHttpReader.h"
#include "NuvPluginView.h"
#include "OleDateTime.h"
#include "PluginTestHost.h"
#include "ReceiverSim.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "Wnd.h"

namespace {

using Clock = std::chrono::system_clock;

// Threads of this process with the clock's name.
int ClockThreads()
{
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == std::string("ReceiverTimeClock").substr(0, 15)) ++n;  // the system keeps 15 bytes
    }
    closedir(dir);
    return n;
}

// How often the clock's thread has gone to sleep so far (-1: no such thread).
long ClockThreadSleeps()
{
    long sleeps = -1;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(task + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name != std::string("ReceiverTimeClock").substr(0, 15)) continue;
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sleeps = std::atol(line.c_str() + 24);
    }
    closedir(dir);
    return sleeps;
}

// The thread names itself once it runs: the count, once it has had up to a second to do so.
int ClockThreadsSettled(int expected)
{
    for (int i = 0; i < 100 && ClockThreads() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ClockThreads();
}

// One SetReceiverTime as it reached the host: the date and when it arrived.
struct TimeCall {
    double date;
    Clock::time_point arrived;
};

// The OLE date of a wall-clock instant in local time, to the millisecond.
double OleDate(Clock::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const time_t seconds = static_cast<time_t>(ms / 1000);
    return static_cast<double>(COleDateTime(seconds)) + static_cast<double>(ms % 1000) / 86400000.0;
}

class ExtranoOnHost : public ::testing::TestWithParam<ReceiverSim::Family> {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        SetUILanguageForTesting(1033);
        sim = std::make_unique<ReceiverSim>(GetParam());
        SetReceiverAhead(37);
        ASSERT_TRUE(sim->Start()) << sim->LastError();
        ASSERT_TRUE(host.ConnectReceiver(sim->Port()));
        host.SetRequestHandler([this](const PluginHostRequest& r) {
            if (r.nAction != SetReceiverTime) return;
            const std::string text = QString::fromUtf16(r.strText.GetString(), r.strText.GetLength()).toStdString();
            const double date = std::atof(text.c_str() + text.find('(') + 1);
            std::lock_guard<std::mutex> lock(callsLock);
            calls.push_back({date, Clock::now()});
        });
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0));
        ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_MODULE, parent.GetSafeHwnd()), 0);
        sim->ClearRequests();
    }
    void TearDown() override
    {
        host.ReleasePlugins();
        host.SetRequestHandler(nullptr);
        parent.DestroyWindow();
        sim->Stop();
        CNHttpReader::Reset();
        SetUILanguageForTesting(0);
    }
    // The simulator's clock runs `seconds` ahead of the PC's. A slow receiver reads its clock at
    // once but sends the time just past the PC's next second.
    void SetReceiverAhead(int seconds, bool slow = false)
    {
        const bool enigma = GetParam() == ReceiverSim::Family::Enigma2;
        sim->SetHandler([seconds, enigma, slow](const std::string& target) -> std::optional<ReceiverSim::Reply> {
            const time_t t = std::time(nullptr) + seconds;
            if (slow && target == (enigma ? "/web/currenttime" : "/control/gettime?rawtime"))
                std::this_thread::sleep_until(Clock::from_time_t(t - seconds + 1) + std::chrono::milliseconds(200));
            if (enigma && target == "/web/currenttime") {
                std::tm local{};
                localtime_r(&t, &local);
                char body[128];
                std::snprintf(
                    body, sizeof body,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e2currenttime>%02d:%02d:%02d</e2currenttime>\n",
                    local.tm_hour, local.tm_min, local.tm_sec);
                return ReceiverSim::Reply{200, "text/xml; charset=UTF-8", body};
            }
            if (!enigma && target == "/control/gettime?rawtime")
                return ReceiverSim::Reply{200, "text/plain; charset=UTF-8", std::to_string(t) + "\n"};
            return std::nullopt;
        });
    }
    std::vector<TimeCall> Calls()
    {
        std::lock_guard<std::mutex> lock(callsLock);
        return calls;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(callsLock);
        calls.clear();
    }
    // Lets the UI thread run for `ms`.
    static void Run(DWORD ms) { AfxPumpMessages(ms); }
    size_t SimRequests(const std::string& part) const
    {
        size_t n = 0;
        for (const std::string& r : sim->Requests())
            if (r.find(part) != std::string::npos) ++n;
        return n;
    }
    // The receiver seconds the host got are consecutive, none twice, each `ahead` seconds before
    // the PC's second it arrived in and at most a clock step (plus scheduling) behind it.
    void ExpectClock(const std::vector<TimeCall>& got, int ahead, size_t atLeast = 3)
    {
        ASSERT_GE(got.size(), atLeast);
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const double pcSecond = got[i].date - ahead / 86400.0;
            const double lateMs = (OleDate(got[i].arrived) - pcSecond) * 86400000.0;
            EXPECT_GE(lateMs, -5.0);
            EXPECT_LE(lateMs, 250.0 + 100.0);  // the 250 ms step, and a busy machine's scheduling
            if (i > 0) EXPECT_NEAR((got[i].date - got[i - 1].date) * 86400.0, 1.0, 0.01);
        }
    }

    std::unique_ptr<ReceiverSim> sim;
    CPluginTestHost host;
    CWnd parent;
    std::mutex callsLock;
    std::vector<TimeCall> calls;
};

std::string FamilyName(const testing::TestParamInfo<ReceiverSim::Family>& info)
{
    return info.param == ReceiverSim::Family::Enigma2 ? "Enigma2" : "NeutrinoHD";
}

// A command-UI object that remembers what the handler set.
struct StateUI : CCmdUI {
    int enabled = -1;
    int checked = -1;
    void Enable(BOOL on) override
    {
        enabled = on ? 1 : 0;
        CCmdUI::Enable(on);
    }
    void SetCheck(int check) override { checked = check; }
};

}  // namespace

TEST_P(ExtranoOnHost, TheClockHandsEachReceiverSecondOnceCloseBehindThePCsSecond)
{
    EXPECT_EQ(ClockThreads(), 0);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
    EXPECT_EQ(ClockThreadsSettled(1), 1);
    // A second start while the thread runs leaves exactly one thread.
    host.BroadcastLevel(SETBASEPARAM_LEVEL_BOXTYPE_CHANGED);
    EXPECT_EQ(ClockThreadsSettled(1), 1);
    ClearCalls();
    const long sleeps = ClockThreadSleeps();
    Run(3600);
    ExpectClock(Calls(), 37);
    EXPECT_EQ(host.GetReceiverTime(), Calls().back().date);  // the host shows the last one
    // The seconds come from the UI thread: the clock's thread slept through them.
    EXPECT_GE(sleeps, 0);
    EXPECT_EQ(ClockThreadSleeps(), sleeps);
}

TEST_P(ExtranoOnHost, SuspendShowsTheZeroDateUntilTheWakeUpRestartsTheClock)
{
    host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
    Run(1300);
    ASSERT_FALSE(Calls().empty());
    ClearCalls();
    host.BroadcastLevel(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND);
    EXPECT_EQ(ClockThreads(), 0);
    std::vector<TimeCall> got = Calls();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].date, 0.0);
    EXPECT_EQ(host.GetReceiverTime(), 0.0);
    Run(1300);
    EXPECT_EQ(Calls().size(), 1u);  // no further calls

    ClearCalls();
    host.BroadcastLevel(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP);
    EXPECT_EQ(ClockThreadsSettled(1), 1);
    Run(3300);
    ExpectClock(Calls(), 37);
}

TEST_P(ExtranoOnHost, AReplyArrivingInTheNextSecondLeavesTheClockOnTime)
{
    SetReceiverAhead(37, true);
    CNHttpReader::ResetTimeCache();
    host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
    EXPECT_GE(SimRequests(GetParam() == ReceiverSim::Family::Enigma2 ? "/web/currenttime" : "gettime"), 1u);
    EXPECT_EQ(ClockThreadsSettled(1), 1);
    ClearCalls();
    Run(2300);
    ExpectClock(Calls(), 37, 2);
    // Started again from the time the client remembers.
    host.BroadcastLevel(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP);
    EXPECT_EQ(ClockThreadsSettled(1), 1);
    ClearCalls();
    Run(2300);
    ExpectClock(Calls(), 37, 2);
}

TEST_P(ExtranoOnHost, AChangedSystemTimeLearnsTheOffsetAgain)
{
    host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
    Run(1300);
    ExpectClock(Calls(), 37, 1);
    SetReceiverAhead(50);
    sim->ClearRequests();
    ClearCalls();
    SAFEARRAY* sa = nullptr;
    EXPECT_TRUE(host.Execute(0, TimeChanded, &sa));
    CCoreTools::DestroySafeArray(&sa);
    // Once, or again when the reply came in the PC's next second.
    const size_t asked = SimRequests(GetParam() == ReceiverSim::Family::Enigma2 ? "/web/currenttime" : "gettime");
    EXPECT_GE(asked, 1u);
    EXPECT_LE(asked, 3u);
    EXPECT_EQ(ClockThreadsSettled(1), 1);
    Run(3300);
    ExpectClock(Calls(), 50);
}

TEST_P(ExtranoOnHost, APanelReleasedWhileItsClockAsksTheReceiverEndsCleanly)
{
    // The request that learns the offset pumps messages: a quit that releases the plug-ins
    // meanwhile must not leave the clock starting on a destroyed panel.
    host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
    Run(300);
    const bool enigma = GetParam() == ReceiverSim::Family::Enigma2;
    std::atomic<bool> asked{false};
    sim->SetHandler([&](const std::string& target) -> std::optional<ReceiverSim::Reply> {
        if (target != (enigma ? "/web/currenttime" : "/control/gettime?rawtime")) return std::nullopt;
        asked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return ReceiverSim::Reply{404, "text/plain", ""};
    });
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            for (int i = 0; i < 2000 && !asked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            host.ReleasePlugins();
        },
        Qt::QueuedConnection);
    SAFEARRAY* sa = nullptr;
    host.Execute(0, TimeChanded, &sa);
    CCoreTools::DestroySafeArray(&sa);
    EXPECT_TRUE(asked);
    EXPECT_EQ(ClockThreadsSettled(0), 0);
}

TEST_P(ExtranoOnHost, WithoutADetectedReceiverNoClockRuns)
{
    sim->Stop();  // nothing answers any more: the detection cannot succeed again
    CNHttpReader::Reset();
    host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_BOXTYPE_CHANGED);
    EXPECT_EQ(ClockThreads(), 0);
    Run(1300);
    EXPECT_TRUE(Calls().empty());
}

// The receiver stops answering: the host marks it offline and sends the suspend notice, and a start
// notice may come while it is still gone. Its clock has not stopped, so this one runs on from the
// difference it learned, one new second each second and no zero date; back with its clock set
// anew, the next start learns the new difference.
TEST_P(ExtranoOnHost, WhileTheReceiverIsGoneTheClockRunsOnFromItsLastDifference)
{
    host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
    Run(1300);
    ASSERT_FALSE(Calls().empty());
    const uint16_t port = sim->Port();
    sim->Stop();
    CNHttpReader::Reset();
    host.BaseParamTemplate().bReceiverOnline = FALSE;
    ClearCalls();
    host.BroadcastLevel(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP);
    Run(3300);
    ExpectClock(Calls(), 37);
    EXPECT_EQ(ClockThreads(), 1);

    SetReceiverAhead(50);
    ASSERT_TRUE(sim->Start(port)) << sim->LastError();
    ASSERT_TRUE(host.DetectReceiver());
    host.BaseParamTemplate().bReceiverOnline = TRUE;
    host.BroadcastLevel(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP);
    ClearCalls();
    Run(3300);
    ExpectClock(Calls(), 50);
}

// A time request the receiver leaves unanswered teaches the clock nothing (no difference of zero
// from the PC's time standing in): no clock runs and no time is shown, and with the receiver gone
// the host shows the zero date, no time. Once the receiver answers, the next start learns.
TEST_P(ExtranoOnHost, AnUnansweredTimeRequestLearnsNothingAndShowsNoTime)
{
    const bool enigma = GetParam() == ReceiverSim::Family::Enigma2;
    ReceiverSim::Fault closed;
    closed.kind = ReceiverSim::FaultKind::CloseWithoutReply;
    closed.path = enigma ? "/web/currenttime" : "/control/gettime";
    sim->SetFault(closed);
    ASSERT_TRUE(CNHttpReader::ResetTimeCache());
    host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
    EXPECT_GE(SimRequests(enigma ? "/web/currenttime" : "gettime"), 1u);
    EXPECT_EQ(ClockThreadsSettled(0), 0);
    Run(1300);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(CNHttpReader::IsTimeCacheReseted());

    host.BaseParamTemplate().bReceiverOnline = FALSE;
    host.BroadcastLevel(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND);
    std::vector<TimeCall> got = Calls();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].date, 0.0);

    sim->ClearFault();
    host.BaseParamTemplate().bReceiverOnline = TRUE;
    host.BroadcastLevel(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP);
    EXPECT_EQ(ClockThreadsSettled(1), 1);
    ClearCalls();
    Run(3300);
    ExpectClock(Calls(), 37);
}

TEST_P(ExtranoOnHost, TheToggleWakesTheReceiverAndSendsItToStandby)
{
    const bool enigma = GetParam() == ReceiverSim::Family::Enigma2;
    const std::string wake = enigma ? "powerstate?newstate=4" : "standby?off";
    const std::string sleep = enigma ? "powerstate?newstate=5" : "standby?on";
    host.SetReceiverAwake(FALSE);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
    auto state = [this] {
        StateUI ui;
        EXPECT_EQ(host.UpdateCommand(IDI_RECEIVER, ui), 0);
        return std::make_pair(ui.enabled, ui.checked);
    };
    EXPECT_EQ(state(), std::make_pair(1, 0));
    // In standby the toggle wakes the receiver, awake it sends it to standby; the host's state
    // and the check follow.
    for (const auto& [request, awake] : {std::make_pair(wake, TRUE), std::make_pair(sleep, FALSE)}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(host.SendCommand(IDI_RECEIVER), 0);
        EXPECT_EQ(SimRequests(request), 1u);
        EXPECT_EQ(host.IsReceiverAwake(), awake);
        EXPECT_EQ(state(), std::make_pair(1, awake ? 1 : 0));
    }

    // A receiver that refuses, or drops the wake-up without an answer (it still sleeps): nothing
    // changes, no message, and the button stays unchecked.
    for (const ReceiverSim::FaultKind fault :
         {ReceiverSim::FaultKind::WrongStatus, ReceiverSim::FaultKind::CloseWithoutReply}) {
        SCOPED_TRACE(fault == ReceiverSim::FaultKind::WrongStatus ? "refused" : "dropped");
        sim->SetFault({fault, "", 0, 0, 0, 500});
        sim->ClearRequests();
        host.SendCommand(IDI_RECEIVER);
        EXPECT_EQ(SimRequests(wake), 1u);
        EXPECT_FALSE(host.IsReceiverAwake());
        EXPECT_EQ(state(), std::make_pair(1, 0));
        sim->ClearFault();
    }
}

TEST_P(ExtranoOnHost, TheToggleIsDisabledWhileBusyAndStillShowsTheAwakeState)
{
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<void()> reset;
    };
    tagBASEPARAM& block = host.BaseParamTemplate();
    auto pending = [this](int on) {
        SAFEARRAY* sa = nullptr;
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(on)));
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(u"Tatort"));
        host.RemoteExecute(SetRecordingIsPending, &sa);
        CCoreTools::DestroySafeArray(&sa);
    };
    const Case cases[] = {
        {"preparing", [&] { host.SetRecordingPreparing(TRUE); }, [&] { host.SetRecordingPreparing(FALSE); }},
        {"recording", [&] { host.SetRecording(TRUE, u"Tatort"); }, [&] { host.SetRecording(FALSE, nullptr); }},
        {"pending", [&] { pending(1); }, [&] { pending(0); }},
        {"live TV", [&] { block.bMiniTVRunning = TRUE; }, [&] { block.bMiniTVRunning = FALSE; }},
        {"offline", [&] { block.bReceiverOnline = FALSE; }, [&] { block.bReceiverOnline = TRUE; }},
        {"booting", [&] { block.bReceiverBooting = TRUE; }, [&] { block.bReceiverBooting = FALSE; }},
    };
    for (const Case& c : cases) {
        for (BOOL awake : {TRUE, FALSE}) {
            SCOPED_TRACE(std::string(c.name) + (awake ? " awake" : " standby"));
            host.SetReceiverAwake(awake);
            c.set();
            host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
            StateUI ui;
            host.UpdateCommand(IDI_RECEIVER, ui);
            EXPECT_EQ(ui.enabled, 0);
            EXPECT_EQ(ui.checked, awake ? 1 : 0);
            c.reset();
        }
    }
    host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
    StateUI ui;
    host.UpdateCommand(IDI_RECEIVER, ui);
    EXPECT_EQ(ui.enabled, 1);
}

INSTANTIATE_TEST_SUITE_P(Families, ExtranoOnHost,
                         testing::Values(ReceiverSim::Family::Enigma2, ReceiverSim::Family::NeutrinoHD), FamilyName);

// The clock object on its own: no view, nothing learnt, no thread; the thread entry refuses what
// is not a clock.
TEST(ReceiverTimer, WithoutAViewItNeverStarts)
{
    CReceiverTimer timer(nullptr);
    EXPECT_FALSE(timer.Start());
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(timer.GetOffset().GetStatus(), COleDateTimeSpan::invalid);
    EXPECT_TRUE(timer.Stop());
    struct Other : CObject {
    } other;
    EXPECT_EQ(CReceiverTimer::ThreadEntry(static_cast<CObject*>(&other)), static_cast<UINT>(-1));
}
