// A box that sleeps while it is away from the network, found again: with the build's plug-ins, the
// Standby / Online button (drawn by its plug-in's own update) and the guide's refresh show the box
// asleep, and the next press wakes it instead of sending it to standby again.
#include <gtest/gtest.h>

#include "BCGKit.h"
#include "BuildPlugins.h"
#include "CBGRibbonBar.h"
#include "FrameRun.h"
#include "FrameRuntime.h"
#include "ReceiverSim.h"

namespace {
constexpr UINT kStandbyOnlineCmd = 10201;
constexpr UINT_PTR kStandbyShownNoTimer = static_cast<UINT_PTR>(-1);

class StandbyShownAfterGapTest : public FrameRunFixture {
protected:
    void SetUp() override { LinkBuildPlugins(m_plugins, m_dir.path()); }
};

CBCGPRibbonButton* StandbyShownButton(CQanvisApp& app, UINT id)
{
    auto* ribbon = dynamic_cast<CBGRibbonBar*>(app.GetMainFrame()->GetRibbonWnd());
    if (!ribbon) return nullptr;
    std::vector<CBCGPBaseRibbonElement*> found;
    ribbon->GetElementsByID(id, found);
    for (CBCGPBaseRibbonElement* e : found)
        if (auto* b = dynamic_cast<CBCGPRibbonButton*>(e); b && !e->IsQATCopy()) return b;
    return nullptr;
}

size_t StandbyShownRequests(ReceiverSim& sim, const std::string& part)
{
    size_t n = 0;
    for (const std::string& r : sim.Requests()) n += r.find(part) != std::string::npos ? 1 : 0;
    return n;
}
}  // namespace

TEST_F(StandbyShownAfterGapTest, ABoxFoundAsleepIsShownAsleepAndThePressWakesIt)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    const uint16_t port = sim.Port();
    Seed(port);
    struct {
        bool button = false, awakeAtStart = false, back = false, shownAsleep = false, woken = false;
        bool blockAsleep = false, shownAwake = false;
        size_t standbyAsked = 0;
    } seen;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        CBCGPRibbonButton* button = StandbyShownButton(app, kStandbyOnlineCmd);
        seen.button = button != nullptr;
        if (!button) {
            app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
            return;
        }
        CWnd* ribbon = app.GetMainFrame()->GetRibbonWnd();
        // The ribbon asks the plug-in's update handler, as at every idle pass.
        const auto checked = [&] {
            ribbon->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
            return button->IsChecked() != FALSE;
        };
        seen.awakeAtStart = checked();
        // The gap: the box is gone long enough to count as lost, and sleeps when it is back.
        sim.Stop();
        PumpUntil([&] { return !app.m_bReceiverConnected && f->GetConnectionTimerId() != kStandbyShownNoTimer; });
        ASSERT_TRUE(sim.Start(port)) << sim.LastError();
        sim.SetStandby(true);
        seen.back =
            PumpUntil([&] { return app.m_bReceiverConnected && f->GetConnectionTimerId() == kStandbyShownNoTimer; });
        PumpUntil([&] { return !checked(); }, 3000);
        seen.blockAsleep = app.BuildBaseParam()->bReceiverWakedUp == 0;
        seen.shownAsleep = !checked();
        sim.ClearRequests();
        app.m_pMainWnd->SendMessage(WM_COMMAND, kStandbyOnlineCmd, 0);
        seen.standbyAsked = StandbyShownRequests(sim, "newstate=5");
        seen.woken = StandbyShownRequests(sim, "newstate=4") == 1;
        seen.shownAwake = PumpUntil([&] { return checked(); }, 3000);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    ASSERT_TRUE(seen.button);
    EXPECT_TRUE(seen.awakeAtStart);
    EXPECT_TRUE(seen.back);
    EXPECT_TRUE(seen.blockAsleep);
    EXPECT_TRUE(seen.shownAsleep);
    EXPECT_EQ(seen.standbyAsked, 0u);
    EXPECT_TRUE(seen.woken);
    EXPECT_TRUE(seen.shownAwake);
}
