// The recording manager's level handlers and mode messages: initialise fills the lists for the
// receiver's mode, a mode change is held back by a recording, standby empties and disables, the
// record-manager thread's mode change and receiver time, the recursion guard.
#include <fstream>
#include <sstream>

#include "TaparoTestPanel.h"
#include "Trace.h"

namespace {

class Levels : public TaparoPanelTest {};

std::string LogTail(std::streamoff from)
{
    std::ifstream in(KernwerkGetLogFilePath(), std::ios::binary);
    in.seekg(from);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
std::streamoff LogSize()
{
    std::ifstream in(KernwerkGetLogFilePath(), std::ios::binary | std::ios::ate);
    const std::streamoff n = in.tellg();
    return n < 0 ? 0 : n;
}

}  // namespace

TEST_F(Levels, InitialiseFillsTheListsForTheReceiversMode)
{
    panel->GetModeCombo().SetDisplayMode(0);
    Level(SETBASEPARAM_LEVEL_INITIALIZE);
    // At once the combo shows neither mode (index 2 is past TV and radio); the posted message
    // fills the lists.
    EXPECT_EQ(panel->GetModeCombo().GetDisplayMode(), -1);
    EXPECT_EQ(panel->m_nReceiverType, host.GetReceiverType());
    EXPECT_TRUE(panel->IsEPGTimerRunning());
    ASSERT_TRUE(GuiPumpUntil([&] { return panel->GetEPGList().GetCount() > 0; }));
    EXPECT_EQ(panel->GetModeCombo().GetDisplayMode(), 0);
    EXPECT_GT(panel->GetBouquetCombo().GetCount(), 0);
    EXPECT_GT(panel->GetChannelList().GetCount(), 0);
    EXPECT_NE(panel->GetChannelList().GetSelectedItem(), nullptr);
    EXPECT_GT(panel->m_BouquetsTV.GetSize(), 0);
    // The status bar is cleared at the end.
    const std::vector<std::string> status = HostRequests("PluginEnableDisplayItem(18,");
    ASSERT_FALSE(status.empty());
    EXPECT_NE(status.front().find("Bouquet list will be updated ..."), std::string::npos);
    EXPECT_EQ(status.back(), "PluginEnableDisplayItem(18, 0, \"\", 1)");
}

// A receiver that refuses its sound-track list cannot tell or switch its mode (the mode comes from
// the PIDs): the bouquets and the channels of the current one are read all the same.
TEST_F(Levels, AReceiverWithoutItsSoundTracksStillFillsTheLists)
{
    sim->SetMissing({"/web/getaudiotracks"});
    CNHttpReader::ResetPIDCache();
    panel->GetModeCombo().SetDisplayMode(0);
    Level(SETBASEPARAM_LEVEL_INITIALIZE);
    ASSERT_TRUE(GuiPumpUntil([&] { return panel->GetChannelList().GetCount() > 0; }));
    EXPECT_GT(panel->GetBouquetCombo().GetCount(), 0);
    EXPECT_NE(panel->GetChannelList().GetSelectedItem(), nullptr);
    bool askedTracks = false, askedList = false;
    for (const std::string& r : sim->Requests()) {
        askedTracks = askedTracks || r.find("GET /web/getaudiotracks") == 0;
        askedList = askedList || r.find("GET /web/getservices") == 0;
    }
    EXPECT_TRUE(askedTracks);
    EXPECT_TRUE(askedList);
}

// The receiver's mode changes while a recording is prepared, runs or is due: nothing changes and
// the EPG timer is not started again. Otherwise the lists follow the new mode.
TEST_F(Levels, ModeChangeWhilePendingOrRecordingChangesNothing)
{
    CRecordInfo* pending = nullptr;
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<void()> reset;
    };
    const Case cases[] = {
        {"preparing", [&] { host.SetRecordingPreparing(TRUE); }, [&] { host.SetRecordingPreparing(FALSE); }},
        {"recording", [&] { host.SetRecording(TRUE, u"Tatort"); }, [&] { host.SetRecording(FALSE, nullptr); }},
        {"plan entry pending",
         [&] {
             pending = new CRecordInfo();
             pending->SetChannelID(u"1:0:1:1:1:1:C00000:0:0:0:");
             pending->SetIsRecording(TRUE);
             panel->m_RecordingInfo.Add(pending);
         },
         [&] { panel->m_RecordingInfo.Remove(pending); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel->StopEPGTimer();
        c.set();
        sim->ClearRequests();
        Level(SETBASEPARAM_LEVEL_RECEIVERMODE_CHANGED, [](tagBASEPARAM& b) { b.eReceiverMode = 1; });
        EXPECT_EQ(panel->m_nDisplayMode, 0);
        EXPECT_FALSE(panel->IsEPGTimerRunning());
        EXPECT_EQ(sim->RequestCount(), 0u);
        c.reset();
    }
    Level(SETBASEPARAM_LEVEL_RECEIVERMODE_CHANGED, [](tagBASEPARAM& b) { b.eReceiverMode = 1; });
    EXPECT_EQ(panel->m_nDisplayMode, 1);
    EXPECT_EQ(panel->GetModeCombo().GetDisplayMode(), 1);
    EXPECT_TRUE(panel->IsEPGTimerRunning());
    ASSERT_GT(panel->GetBouquetCombo().GetCount(), 0);
    EXPECT_EQ(CString(panel->GetBouquetCombo().GetItem(0)->GetName()), CString(u"Favourites (Radio)"));
    EXPECT_GT(panel->m_BouquetsRadio.GetSize(), 0);
}

TEST_F(Levels, NormalLevelStopsTheTimerWhenTheReceiverIsOffline)
{
    panel->StartEPGTimer();
    EXPECT_TRUE(panel->IsEPGTimerRunning());
    Level(SETBASEPARAM_LEVEL_NORMAL, [](tagBASEPARAM& b) { b.eReceiverMode = 0; });
    EXPECT_TRUE(panel->IsEPGTimerRunning());
    Level(SETBASEPARAM_LEVEL_NORMAL, [](tagBASEPARAM& b) { b.bReceiverOnline = FALSE; });
    EXPECT_FALSE(panel->IsEPGTimerRunning());
}

TEST_F(Levels, StandbyEmptiesAndDisablesTheLists)
{
    Choose(0, 1, 0);
    panel->StartEPGTimer();
    panel->GetModeCombo().EnableWindow(TRUE);
    Level(SETBASEPARAM_LEVEL_RECEIVER_STANDBY);
    EXPECT_FALSE(panel->IsEPGTimerRunning());
    EXPECT_EQ(panel->GetChannelList().GetCount(), 0);
    EXPECT_EQ(panel->GetEPGList().GetCount(), 0);
    EXPECT_TRUE(panel->GetDetailEdit().GetText().IsEmpty());
    EXPECT_FALSE(panel->GetBouquetCombo().IsWindowEnabled());
    EXPECT_FALSE(panel->GetChannelList().IsWindowEnabled());
    EXPECT_FALSE(panel->GetRecordListBox().IsWindowEnabled());
    EXPECT_FALSE(panel->GetModeCombo().IsWindowEnabled());
}

TEST_F(Levels, AModeChangeInsideTheHostsNotificationIsRefused)
{
    ASSERT_TRUE(KernwerkInitTrace(CTRACE_LEVEL_ALL, ProcessLog("taparo_levels")));
    const std::streamoff before = LogSize();
    panel->m_DisplayModeRecursion.AddRef();
    EXPECT_EQ(panel->OnDisplayModeChanged(1, 1), 0);
    panel->m_DisplayModeRecursion.Release();
    EXPECT_EQ(sim->RequestCount(), 0u);
    EXPECT_EQ(panel->m_nDisplayMode, 0);
    EXPECT_NE(LogTail(before).find("OnDisplayModeChanged: Possible recursive call, so returning false..."),
              std::string::npos);
}

TEST_F(Levels, AModeRequestWithoutRecordOnlyTraces)
{
    ASSERT_TRUE(KernwerkInitTrace(CTRACE_LEVEL_ALL, ProcessLog("taparo_levels")));
    const std::streamoff before = LogSize();
    panel->m_bDisplayModeChangePending = true;
    EXPECT_EQ(panel->SendMessage(WM_AUFNAHME_CHANGE_DISPLAY_MODE, 1, 0), 0);
    EXPECT_FALSE(panel->m_bDisplayModeChangePending);
    EXPECT_EQ(sim->RequestCount(), 0u);
    EXPECT_EQ(panel->m_nDisplayMode, 0);
    EXPECT_NE(LogTail(before).find("ChangeDisplayMode: RecordInfo is NULL!!!"), std::string::npos);
}

// The record-manager thread's mode change for a radio recording on a Neutrino box: the receiver is
// switched, the host told inside the recursion guard, the lists show the recording's channel.
TEST_F(Levels, TheThreadsModeChangeBringsTheListsToTheRecording)
{
    Restart(ReceiverSim::Family::NeutrinoSD);
    Choose(1, 0, 1);
    CChannel channel(*panel->GetChannelList().GetSelectedItem());
    ASSERT_GT(channel.GetEPGCount(), 1);
    CRecordInfo record(panel->GetBouquetCombo().GetSelectedItem()->GetID(), &channel, channel.GetEPGArray()->GetAt(1),
                       1, REC_OUTSTREAM_MP3, DisplayModeRadio, u"");
    // Back to TV with the radio lists forgotten, as after a restart.
    panel->m_BouquetsRadio.RemoveAll();
    Choose(0, 1, 0);
    CNHttpReader::ResetPIDCache();
    sim->ClearRequests();
    host.ClearRequests();
    panel->m_bDisplayModeChangePending = true;
    EXPECT_EQ(panel->SendMessage(WM_AUFNAHME_CHANGE_DISPLAY_MODE, 1, reinterpret_cast<LPARAM>(&record)), 0);
    EXPECT_FALSE(panel->m_bDisplayModeChangePending);
    EXPECT_EQ(panel->m_nDisplayMode, 1);
    EXPECT_EQ(panel->GetModeCombo().GetDisplayMode(), 1);
    const int setMode = SimIndex("/control/setmode?radio");
    const int bouquets = SimIndex("/control/getbouquets");
    ASSERT_GE(setMode, 0);
    EXPECT_GT(bouquets, setMode);
    EXPECT_EQ(HostRequests("SetReceiverMode(1, 1, 1, 1)").size(), 1u);
    EXPECT_EQ(panel->m_DisplayModeRecursion.GetCount(), 0);
    ASSERT_NE(panel->GetChannelList().GetSelectedItem(), nullptr);
    EXPECT_EQ(CString(panel->GetChannelList().GetSelectedItem()->GetID()), CString(channel.GetID()));
    ASSERT_NE(panel->GetEPGList().GetSelectedItem(), nullptr);
    EXPECT_EQ(CString(panel->GetEPGList().GetSelectedItem()->GetID()), record.GetEPGID());
    // The controls are the user's again.
    EXPECT_TRUE(panel->GetChannelList().IsWindowEnabled());
    EXPECT_TRUE(panel->GetRecordListBox().IsWindowEnabled());
}

TEST_F(Levels, TheReceiverTimeForTheThread)
{
    double when = 0;
    EXPECT_EQ(panel->SendMessage(WM_AUFNAHME_REFRESH_ACTUAL_TIME, 0, reinterpret_cast<LPARAM>(&when)), 1);
    const COleDateTime read(when);
    EXPECT_EQ(read.GetHour(), 21);
    EXPECT_EQ(read.GetMinute(), 34);
    EXPECT_EQ(panel->SendMessage(WM_AUFNAHME_REFRESH_ACTUAL_TIME, 0, 0), 0);
}

// A reset broadcast arrives while the mode change waits for the guide, and the bouquets go with
// it: the handler ends without touching what went (the AddressSanitizer build shows any use).
TEST_F(Levels, AResetDuringTheModeChangesGuideReadEndsCleanly)
{
    std::atomic<bool> resetRan{false};
    ResetDuring("/web/epgservice", resetRan);
    EXPECT_EQ(panel->OnDisplayModeChanged(0, 1), 0);
    EXPECT_TRUE(resetRan);
    EXPECT_EQ(panel->GetEPGList().GetCount(), 0);
    EXPECT_EQ(panel->GetChannelList().GetCount(), 0);
    EXPECT_EQ(panel->m_EPGUpdateLock.GetCount(), 0);
    EXPECT_EQ(panel->m_UILock.GetCount(), 0);
}

// A high-level broadcast that arrives inside another one (a handler's request made the host
// broadcast again) runs the base handler and nothing more: lists, guide and timer stay.
TEST_F(Levels, AHighLevelInsideAnotherBroadcastDoesNothingMore)
{
    Choose(0, 1, 0);
    panel->StartEPGTimer();
    const int channels = panel->GetChannelList().GetCount();
    const int events = panel->GetEPGList().GetCount();
    ASSERT_GT(events, 0);
    bool nested = false;
    host.SetRequestHandler([&](const PluginHostRequest& r) {
        if (nested || U8(r.strText).rfind("IsRecordingPreparing(", 0) != 0) return;
        nested = true;
        Level(SETBASEPARAM_LEVEL_HIGH);
    });
    sim->ClearRequests();
    Level(SETBASEPARAM_LEVEL_RECEIVERMODE_CHANGED, [](tagBASEPARAM& b) { b.eReceiverMode = 0; });
    host.SetRequestHandler(nullptr);
    ASSERT_TRUE(nested);
    EXPECT_EQ(panel->GetChannelList().GetCount(), channels);
    EXPECT_EQ(panel->GetEPGList().GetCount(), events);
    EXPECT_TRUE(panel->IsEPGTimerRunning());
    EXPECT_EQ(sim->RequestCount(), 0u);
}
