// A receiver found answering after the start counts as woken, whichever way the program finds it:
// the block the plug-ins get says so, as it does after a start with the receiver there.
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

class ReceiverFoundAwakeTest : public FrameRunFixture, public testing::WithParamInterface<ReceiverFoundAwakeWay> {};

bool ReceiverFoundAwakeBlockWoken(CQanvisApp& app) { return app.BuildBaseParam()->bReceiverWakedUp != 0; }

// What a plug-in does when it has put the receiver to standby.
void ReceiverFoundAwakeStandby(CQanvisApp& app)
{
    SAFEARRAY* params = nullptr;
    ASSERT_TRUE(CCoreTools::AddVariantParamToSafeArray(&params, CCoreComVariant(LONG(0))));
    EXPECT_EQ(app.RemoteExecute(REMOTEACTION::SetReceiverWakedUp, &params), S_OK);
    CCoreTools::DestroySafeArray(&params);
}
}  // namespace

// A plug-in put the receiver to standby; then the program finds it answering again: after it was
// away (the connection timer), when the PC resumes, or when a plug-in says it is online.
TEST_P(ReceiverFoundAwakeTest, FoundAnsweringCountsAsWoken)
{
    const ReceiverFoundAwakeWay way = GetParam();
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
        ReceiverFoundAwakeStandby(app);
        seen.standby = ReceiverFoundAwakeBlockWoken(app);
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
    EXPECT_TRUE(seen.wokenBack);
}

INSTANTIATE_TEST_SUITE_P(Ways, ReceiverFoundAwakeTest,
                         testing::Values(ReceiverFoundAwakeWay::ConnectionTimer, ReceiverFoundAwakeWay::Resume,
                                         ReceiverFoundAwakeWay::BackOnline),
                         [](const testing::TestParamInfo<ReceiverFoundAwakeWay>& info) {
                             switch (info.param) {
                             case ReceiverFoundAwakeWay::ConnectionTimer: return std::string("ConnectionTimer");
                             case ReceiverFoundAwakeWay::Resume: return std::string("Resume");
                             case ReceiverFoundAwakeWay::BackOnline: return std::string("BackOnline");
                             }
                             return std::string("Unknown");
                         });
