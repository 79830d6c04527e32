// Plannex's zap against the receiver simulator: the selected appointment's channel is switched on
// the receiver and handed to the host, and the channel the receiver already shows is never zapped.
#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>

#include "CoreTools.h"
#include "GuiTestEnv.h"
#include "NHttpReader.h"
#include "PlanTestStore.h"
#include "PlannexPanel.h"
#include "PluginTestHost.h"
#include "ReceiverSim.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "Wnd.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace PlannexZapTestFile {

namespace {

constexpr double kMinute = 1.0 / 1440.0;
const COleDateTime kNow(2026, 12, 14, 18, 0, 0);
// A TV service of the simulator's lists.
constexpr char16_t kServiceID[] = u"1:0:1:2B67:3F3:1:C00000:0:0:0:";

class PlannexZap : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        SetUILanguageForTesting(1033);
        sim = std::make_unique<ReceiverSim>(ReceiverSim::Family::Enigma2);
        ASSERT_TRUE(sim->Start()) << sim->LastError();
        ASSERT_TRUE(host.ConnectReceiver(sim->Port()));
        tagBASEPARAM& t = host.BaseParamTemplate();
        t.nMergeInterval = 28;
        t.dwChannelSwitchWaitTime = 0;
        host.SetReceiverTime(kNow.m_dt);

        CRecordInfo r;
        r.SetTitle(u"Heute");
        r.SetChannelName(u"Das Erste HD");
        r.SetChannelID(kServiceID);
        r.SetBouquetID(u"userbouquet.favourites.tv");
        r.SetEPGID(CCoreTools::GetGUID());
        r.SetStartTime(COleDateTime(2026, 12, 15, 19, 0, 0).m_dt);
        r.SetDuration(20 * kMinute);
        r.SetFirstDefinition(r.GetStartTime());
        StorePlan({r}, {});

        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1000, 560), nullptr, 0));
        ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_MODULE, parent.GetSafeHwnd()), 0);
        parent.ShowWindow(SW_SHOW);
        host.GetControlWnd(0)->MoveWindow(0, 0, 1000, 560);
        AfxPumpMessages(20);
        panel = dynamic_cast<CPlannexPanel*>(host.GetPanelWnd(0));
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(host.ActivateView(0, TRUE));
        ASSERT_TRUE(panel->LoadContent());
        ASSERT_EQ(panel->GetPlanner()->GetAppointmentCount(), 1);
        panel->GetPlanner()->SelectAppointment(panel->GetPlanner()->GetAppointment(0), TRUE);
        ASSERT_NE(panel->GetSelectedAppointment(), nullptr);
        sim->ClearRequests();
        host.ClearRequests();
    }
    void TearDown() override
    {
        host.ReleasePlugins();
        parent.DestroyWindow();
        if (sim) sim->Stop();
        CNHttpReader::Reset();
        SetUILanguageForTesting(0);
    }
    size_t SimRequests(const std::string& part) const
    {
        size_t n = 0;
        for (const std::string& r : sim->Requests()) n += r.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    size_t HostRequests(LPCTSTR part) const
    {
        size_t n = 0;
        for (const auto& r : host.GetRequests()) n += r.strText.Find(part) >= 0 ? 1 : 0;
        return n;
    }

    TestRegistry registry;
    CPluginTestHost host;
    CWnd parent;
    CPlannexPanel* panel = nullptr;
    std::unique_ptr<ReceiverSim> sim;
};

TEST_F(PlannexZap, TheSelectedChannelIsZappedAndThenTheCommandIsOff)
{
    EXPECT_EQ(host.CommandState(ID_PLANNEX_ZAP), 1);
    EXPECT_EQ(host.SendCommand(ID_PLANNEX_ZAP), 0);
    ASSERT_EQ(SimRequests("/web/zap"), 1u);
    for (const std::string& r : sim->Requests())
        if (r.find("/web/zap") != std::string::npos) EXPECT_NE(r.find("2B67"), std::string::npos) << r;
    // The host is told the new channel and asked to pass it on.
    EXPECT_EQ(HostRequests(kServiceID), 1u);
    EXPECT_EQ(HostRequests(u"PluginReloadParams(1, 1)"), 1u);

    // The host now shows the channel: the zap is off, and a zap forced anyway asks nothing.
    CString id(kServiceID);
    tagBASEPARAM& block = host.BaseParamTemplate();
    memcpy(block.szTVChannelID, id.GetString(), static_cast<size_t>(id.GetLength() + 1) * sizeof(WCHAR));
    host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
    EXPECT_EQ(host.CommandState(ID_PLANNEX_ZAP), 0);
    sim->ClearRequests();
    host.SendCommand(ID_PLANNEX_ZAP);
    EXPECT_EQ(SimRequests("/web/zap"), 0u);
    EXPECT_EQ(SimRequests("getallpids") + SimRequests("/web/getpids"), 0u);
}

TEST_F(PlannexZap, AReceiverThatRefusesTheZapLeavesTheHostsChannelAlone)
{
    sim->SetFault({ReceiverSim::FaultKind::WrongStatus, "/web/zap", 0, 0, 0, 500});
    host.SendCommand(ID_PLANNEX_ZAP);
    sim->ClearFault();
    // Tried twice, then given up: the host hears of no new channel.
    EXPECT_EQ(SimRequests("/web/zap"), 2u);
    EXPECT_EQ(HostRequests(kServiceID), 0u);
    EXPECT_EQ(HostRequests(u"PluginReloadParams"), 0u);
}

}  // namespace

}  // namespace PlannexZapTestFile
