// A box that sleeps while it is away from the network, found again: with the build's plug-ins, the
// Standby / Online button (drawn by its plug-in's own update) and the guide's refresh show the box
// asleep, and the next press wakes it instead of sending it to standby again. The same holds for the
// other ways the program reads the box again.
#include <gtest/gtest.h>

#include <memory>

#include "BCGKit.h"
#include "BuildPlugins.h"
#include "CBGRibbonBar.h"
#include "DbusMockLogind.h"
#include "DisplayItem.h"
#include "FrameRun.h"
#include "FrameRuntime.h"
#include "LogindMockSignals.h"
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

namespace {
// How the program comes to read the receiver again while the box sleeps.
enum class StandbyShownEntry {
    Start,           // the box sleeps when the program starts: the start wakes it
    SettingsReload,  // the receiver settings page found it again after a save
    Resume,          // the PC resumed from sleep
};

class StandbyShownEntryTest : public FrameRunFixture, public testing::WithParamInterface<StandbyShownEntry> {
protected:
    void SetUp() override { LinkBuildPlugins(m_plugins, m_dir.path()); }
};
}  // namespace

// Whatever way the program reads the box, the ribbon's Standby / Online shows the power state the box
// reports, and the next press asks for the other one.
TEST_P(StandbyShownEntryTest, TheRibbonShowsThePowerStateTheBoxReports)
{
    const StandbyShownEntry entry = GetParam();
    std::unique_ptr<DbusMockLogind> logind;
    if (entry == StandbyShownEntry::Resume) {
        logind = std::make_unique<DbusMockLogind>();
        ASSERT_TRUE(logind->ok());
    }
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    if (entry == StandbyShownEntry::Start) sim.SetStandby(true);
    Seed(sim.Port());
    struct {
        bool button = false, back = false, boxAsleep = false, shownAwake = false, shownAfterPress = false;
        size_t standbyAsked = 0, wakeAsked = 0;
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
        const auto checked = [&] {
            ribbon->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
            return button->IsChecked() != FALSE;
        };
        // The box goes to sleep by its own remote control: the program cannot know until it reads it.
        if (entry != StandbyShownEntry::Start) sim.SetStandby(true);
        switch (entry) {
        case StandbyShownEntry::Start: seen.back = app.m_bReceiverConnected != FALSE; break;
        case StandbyShownEntry::SettingsReload: {
            // What the settings page says around a save that changed the connection.
            const HWND hFrame = app.m_pMainWnd->GetSafeHwnd();
            CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_RECEIVER_ONLINE, 0, nullptr, TRUE);
            CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_RECEIVER_ONLINE, 1, nullptr, TRUE);
            seen.back = app.m_bReceiverConnected != FALSE;
            break;
        }
        case StandbyShownEntry::Resume:
            ASSERT_TRUE(LogindMock::EmitPrepareForSleep(true));
            PumpUntil([&] { return f->IsSuspending(); });
            ASSERT_TRUE(LogindMock::EmitPrepareForSleep(false));
            seen.back = PumpUntil([&] { return !f->IsSuspending() && !f->IsWaitingForReceiver(); }, 20000) &&
                        app.m_bReceiverConnected;
            break;
        }
        seen.boxAsleep = sim.InStandby();
        seen.shownAwake = checked();
        sim.ClearRequests();
        app.m_pMainWnd->SendMessage(WM_COMMAND, kStandbyOnlineCmd, 0);
        seen.standbyAsked = StandbyShownRequests(sim, "newstate=5");
        seen.wakeAsked = StandbyShownRequests(sim, "newstate=4");
        seen.shownAfterPress = PumpUntil([&] { return checked() == seen.boxAsleep; }, 3000);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    ASSERT_TRUE(seen.button);
    EXPECT_TRUE(seen.back);
    // The start wakes the box it finds; every other way leaves it asleep.
    EXPECT_EQ(seen.boxAsleep, entry != StandbyShownEntry::Start);
    EXPECT_EQ(seen.shownAwake, !seen.boxAsleep);
    EXPECT_EQ(seen.wakeAsked, seen.boxAsleep ? 1u : 0u);
    EXPECT_EQ(seen.standbyAsked, seen.boxAsleep ? 0u : 1u);
    EXPECT_TRUE(seen.shownAfterPress);
}

INSTANTIATE_TEST_SUITE_P(Entries, StandbyShownEntryTest,
                         testing::Values(StandbyShownEntry::Start, StandbyShownEntry::SettingsReload,
                                         StandbyShownEntry::Resume),
                         [](const testing::TestParamInfo<StandbyShownEntry>& info) -> std::string {
                             switch (info.param) {
                             case StandbyShownEntry::Start: return "Start";
                             case StandbyShownEntry::SettingsReload: return "SettingsReload";
                             case StandbyShownEntry::Resume: return "Resume";
                             }
                             return "Unknown";
                         });
