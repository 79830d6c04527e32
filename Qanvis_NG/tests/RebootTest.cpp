/*
 * Runs the real program against a simulated Enigma2 receiver and checks a reboot request that is
 * accepted and one that is refused. Each test seeds the settings with the simulator's port, then
 * acts and takes its samples inside the callback given to RunStarted. The samples go into a local
 * struct that is judged only after the run has ended, so the callback has to finish by posting the
 * exit command. What the program sent is read back from the simulator's request log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DlgReboot.h"
#include "FrameRun.h"

namespace {
constexpr UINT_PTR kNoTimer = static_cast<UINT_PTR>(-1);

class RebootTest : public FrameRunFixture {};

// The requests' targets as the simulator routes them (escapes decoded).
std::vector<std::string> Targets(const ReceiverSim& sim)
{
    std::vector<std::string> out;
    for (const std::string& r : sim.Requests()) {
        // For "GET /web/zap HTTP/1.1" a is 3 and b is 12, so substr(4, 8) gives "/web/zap". A
        // request without a second space is skipped.
        const size_t a = r.find(' '), b = a == std::string::npos ? a : r.find(' ', a + 1);
        if (b != std::string::npos) out.push_back(ReceiverSim::RoutingTarget(r.substr(a + 1, b - a - 1)));
    }
    return out;
}
int CountTargets(const ReceiverSim& sim, const std::string& part)
{
    int n = 0;
    // Adds 0 or 1 per request, however often the part occurs in it. The match is by substring, so
    // a longer target that contains the part counts too.
    for (const std::string& t : Targets(sim)) n += t.find(part) != std::string::npos;
    return n;
}
}  // namespace

// Command 500 reboots the receiver: the program goes offline with the waiting popup, and when the
// receiver answers again it comes back online on the channel it was on.
TEST_F(RebootTest, RebootGoesOfflineAndComesBackOnTheKeptChannel)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // Kept because the simulator must come back on the port that the seeded settings name.
    const uint16_t port = sim.Port();
    Seed(port);
    struct {
        std::string channel, kept;
        bool waiting = false, popup = false, offline = false, second = false, back = false, popupGone = false;
        int rebootRequests = 0, rebootRequestsAfterSecond = 0, suspendNotices = 0, zapsToKept = 0;
        // -1 is neither of the counts expected below (0 and 1), so a sample that was not taken
        // fails.
        LONG watchDogWaiting = -1, watchDogBack = -1;
    } seen;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        Watch(app);
        CQanvisFrameRuntime* f = Frame(app);
        seen.channel = TextConv::ToUtf8(static_cast<LPCTSTR>(app.m_strTVChannelID));
        // Drops the start-up's requests, so the counts below cover only what follows the command.
        sim.ClearRequests();
        // Sent, not posted: the handler has returned before the samples below are taken.
        app.m_pMainWnd->SendMessage(WM_COMMAND, CQanvisApp::ID_REBOOT_BOX, 0);
        seen.waiting = f->IsWaitingForReceiver();
        seen.popup = f->GetRebootPopup() && IsWindow(f->GetRebootPopup()->GetSafeHwnd());
        seen.offline = !app.m_bReceiverConnected;
        seen.kept = TextConv::ToUtf8(static_cast<LPCTSTR>(f->GetKeptChannelID()));
        seen.rebootRequests = CountTargets(sim, "/web/powerstate?newstate=2");
        seen.watchDogWaiting = f->GetWatchDogCount();
        seen.suspendNotices = Said("OnLevelSystemSuspend");
        // A second request while waiting changes nothing.
        seen.second = f->WaitWhileBoxIsRebooting();
        seen.rebootRequestsAfterSecond = CountTargets(sim, "/web/powerstate?newstate=2");
        // The receiver is away for a while, then answers again.
        sim.Stop();
        // The condition is never true, so this pumps messages for the full 700 ms.
        PumpUntil([] { return false; }, 700);
        ASSERT_TRUE(sim.Start(port));
        seen.back = PumpUntil(
            [&] {
                return app.m_bReceiverConnected && !f->IsWaitingForReceiver() && f->GetConnectionTimerId() == kNoTimer;
            },
            20000);
        seen.popupGone = f->GetRebootPopup() == nullptr;
        seen.watchDogBack = f->GetWatchDogCount();
        seen.zapsToKept = CountTargets(sim, "/web/zap?sRef=" + seen.kept);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    // Guards the checks that follow: two empty IDs would compare equal, and an empty kept ID would
    // let any zap with an sRef count.
    ASSERT_FALSE(seen.channel.empty());
    EXPECT_EQ(seen.kept, seen.channel);
    EXPECT_TRUE(seen.waiting);
    EXPECT_TRUE(seen.popup);
    EXPECT_TRUE(seen.offline);
    EXPECT_EQ(seen.rebootRequests, 1);
    EXPECT_TRUE(seen.second);
    EXPECT_EQ(seen.rebootRequestsAfterSecond, 1);
    EXPECT_EQ(seen.watchDogWaiting, 0);
    EXPECT_GE(seen.suspendNotices, 1);
    EXPECT_TRUE(seen.back);
    EXPECT_TRUE(seen.popupGone);
    EXPECT_EQ(seen.watchDogBack, 1);
    EXPECT_GE(seen.zapsToKept, 1);
}

// A receiver that refuses the reboot stays online; the watchdog is on again.
TEST_F(RebootTest, RefusedRebootKeepsTheReceiver)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    Seed(sim.Port());
    // The start values are the opposite of what is expected, so a callback that took no samples
    // cannot pass.
    struct {
        BOOL result = TRUE;
        bool waiting = true, popup = true, online = false;
        LONG watchDog = -1;
    } seen;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        sim.SetReply("/web/powerstate?newstate=*", {500, "text/plain", "no"});
        // Called directly instead of through the menu command, because the refusal shows in its
        // return value.
        seen.result = f->WaitWhileBoxIsRebooting();
        seen.waiting = f->IsWaitingForReceiver();
        seen.popup = f->GetRebootPopup() != nullptr;
        seen.online = app.m_bReceiverConnected;
        seen.watchDog = f->GetWatchDogCount();
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(seen.result);
    EXPECT_FALSE(seen.waiting);
    EXPECT_FALSE(seen.popup);
    EXPECT_TRUE(seen.online);
    EXPECT_EQ(seen.watchDog, 1);
}
