// A receiver found answering after the start is not woken by being found: a box in standby still
// answers its web interface. Whichever way the program finds it, the block the plug-ins get says
// woken only when the box's power state says it is awake; the start, which wakes the box, says so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "CoreComVariant.h"
#include "DbusMockLogind.h"
#include "DisplayItem.h"
#include "FrameRun.h"
#include "LogindMockSignals.h"
#include "RemoteCall.h"

namespace {
constexpr UINT_PTR kReceiverFoundAwakeNoTimer = static_cast<UINT_PTR>(-1);

enum class ReceiverFoundAwakeWay { ConnectionTimer, Resume, BackOnline };

struct ReceiverFoundAwakeCase {
    ReceiverFoundAwakeWay way;
    bool boxAwoke;  // the user woke the box meanwhile (its remote control); else it still sleeps
};

class ReceiverFoundAwakeTest : public FrameRunFixture, public testing::WithParamInterface<ReceiverFoundAwakeCase> {};

bool ReceiverFoundAwakeBlockWoken(CQanvisApp& app) { return app.BuildBaseParam()->bReceiverWakedUp != 0; }

// What a plug-in does when it has put the receiver to standby: the box sleeps, the plug-in says so.
void ReceiverFoundAwakeStandby(CQanvisApp& app, ReceiverSim& sim)
{
    sim.SetStandby(true);
    SAFEARRAY* params = nullptr;
    ASSERT_TRUE(CCoreTools::AddVariantParamToSafeArray(&params, CCoreComVariant(LONG(0))));
    EXPECT_EQ(app.RemoteExecute(REMOTEACTION::SetReceiverWakedUp, &params), S_OK);
    CCoreTools::DestroySafeArray(&params);
}
}  // namespace

// A plug-in put the receiver to standby; then the program finds it answering again: after it was
// away (the connection timer), when the PC resumes, or when a plug-in says it is online.
TEST_P(ReceiverFoundAwakeTest, FoundAnsweringIsWokenOnlyWhenTheBoxSaysSo)
{
    const ReceiverFoundAwakeWay way = GetParam().way;
    const bool boxAwoke = GetParam().boxAwoke;
    std::unique_ptr<DbusMockLogind> logind;
    if (way == ReceiverFoundAwakeWay::Resume) {
        logind = std::make_unique<DbusMockLogind>();
        ASSERT_TRUE(logind->ok());
    }
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    const uint16_t port = sim.Port();
    Seed(port);
    struct {
        bool wokenAtStart = false, standby = true, back = false, wokenBack = false, onlineBack = false;
    } seen;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        seen.wokenAtStart = ReceiverFoundAwakeBlockWoken(app);
        ReceiverFoundAwakeStandby(app, sim);
        seen.standby = ReceiverFoundAwakeBlockWoken(app);
        if (boxAwoke) sim.SetStandby(false);
        switch (way) {
        case ReceiverFoundAwakeWay::ConnectionTimer:
            sim.Stop();
            PumpUntil(
                [&] { return !app.m_bReceiverConnected && f->GetConnectionTimerId() != kReceiverFoundAwakeNoTimer; });
            ASSERT_TRUE(sim.Start(port)) << sim.LastError();
            seen.back = PumpUntil(
                [&] { return app.m_bReceiverConnected && f->GetConnectionTimerId() == kReceiverFoundAwakeNoTimer; });
            break;
        case ReceiverFoundAwakeWay::Resume:
            ASSERT_TRUE(LogindMock::EmitPrepareForSleep(true));
            PumpUntil([&] { return f->IsSuspending(); });
            ASSERT_TRUE(LogindMock::EmitPrepareForSleep(false));
            seen.back = PumpUntil([&] { return !f->IsSuspending() && !f->IsWaitingForReceiver(); }, 20000) &&
                        app.m_bReceiverConnected;
            break;
        case ReceiverFoundAwakeWay::BackOnline: {
            const HWND hFrame = app.m_pMainWnd->GetSafeHwnd();
            CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_RECEIVER_ONLINE, 0, nullptr, TRUE);
            CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_RECEIVER_ONLINE, 1, nullptr, TRUE);
            seen.back = app.m_bReceiverConnected;
            break;
        }
        }
        seen.onlineBack = app.BuildBaseParam()->bReceiverOnline != 0;
        seen.wokenBack = ReceiverFoundAwakeBlockWoken(app);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(seen.wokenAtStart);
    EXPECT_FALSE(seen.standby);
    EXPECT_TRUE(seen.back);
    EXPECT_TRUE(seen.onlineBack);
    EXPECT_EQ(seen.wokenBack, boxAwoke);
}

INSTANTIATE_TEST_SUITE_P(Ways, ReceiverFoundAwakeTest,
                         testing::Values(ReceiverFoundAwakeCase{ReceiverFoundAwakeWay::ConnectionTimer, false},
                                         ReceiverFoundAwakeCase{ReceiverFoundAwakeWay::ConnectionTimer, true},
                                         ReceiverFoundAwakeCase{ReceiverFoundAwakeWay::Resume, false},
                                         ReceiverFoundAwakeCase{ReceiverFoundAwakeWay::Resume, true},
                                         ReceiverFoundAwakeCase{ReceiverFoundAwakeWay::BackOnline, false},
                                         ReceiverFoundAwakeCase{ReceiverFoundAwakeWay::BackOnline, true}),
                         [](const testing::TestParamInfo<ReceiverFoundAwakeCase>& info) {
                             std::string way;
                             switch (info.param.way) {
                             case ReceiverFoundAwakeWay::ConnectionTimer: way = "ConnectionTimer"; break;
                             case ReceiverFoundAwakeWay::Resume: way = "Resume"; break;
                             case ReceiverFoundAwakeWay::BackOnline: way = "BackOnline"; break;
                             }
                             return way + (info.param.boxAwoke ? "Awake" : "Asleep");
                         });
