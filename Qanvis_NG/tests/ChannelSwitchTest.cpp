// Choosing and switching channels with the real plug-ins against the simulator's live receiver:
// what a plug-in's channel choice and the main window's channel list do to the receiver and to the
// program's current channel.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QTest>

#include <chrono>
#include <filesystem>

#include "AppRun.h"
#include "BuildPlugins.h"
#include "CBGRibbonBar.h"
#include "CoreComVariant.h"
#include "CoreTools.h"
#include "ListBoxChannels.h"
#include "MainFrame.h"
#include "NuvMultiView.h"
#include "PluginManager.h"
#include "ReceiverLiveStreams.h"
#include "RemoteCall.h"

namespace {
const char* const kSD = "1:0:1:2B67:3F3:1:C00000:0:0:0:";
const char* const kHD = "1:0:19:2B66:3F3:1:C00000:0:0:0:";

// Pumps the UI thread until the condition holds or `ms` pass; whether it held.
template <typename F> bool PumpUntil(F done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        AfxPumpMessages(5);
    }
    return true;
}

std::string S(const CString& s) { return TextConv::ToUtf8(static_cast<LPCTSTR>(s)); }

std::string TsFixture(const char* name)
{
    return ReceiverStreamPort::ReadFileBytes(std::string(QANVIS_SOURCE_DIR) + "/Streaming/tests/data/ts/" + name);
}

// The recording manager's channel list (control 4048) somewhere below the main window.
CListBoxChannels* FindChannelList(CWnd* frame)
{
    if (!frame || !frame->GetWidget()) return nullptr;
    for (QWidget* w : frame->GetWidget()->findChildren<QWidget*>()) {
        CWnd* wnd = CWnd::FromWidget(w);
        if (wnd && wnd->GetWidget() == w && wnd->GetDlgCtrlID() == 4048)
            if (auto* list = dynamic_cast<CListBoxChannels*>(wnd)) return list;
    }
    return nullptr;
}

class ChannelSwitchTest : public AppRunFixture {
protected:
    void SetUp() override
    {
        LinkBuildPlugins(m_plugins, m_dir.path());
        ASSERT_TRUE(m_sim.Start());
        m_live = std::make_unique<ReceiverLiveStreams>(m_sim,
                                                       std::vector<ReceiverLiveStreams::Channel>{
                                                           {kHD, "Kanal Eins HD", TsFixture("hd_h264_ac3.ts"), false},
                                                           {kSD, "Kanal Zwei", TsFixture("sd_mpeg2_mp2_ac3.ts"), false},
                                                       },
                                                       kHD);
        ASSERT_TRUE(m_live->Start());
        SeedReceiver(m_sim.Port());
        CReceiverSettings rs;
        ASSERT_TRUE(rs.LoadSettings());
        rs.SetStreamingPort(m_live->StreamPort());
        ASSERT_TRUE(rs.SaveSettings());
        m_runGuardMs = 60000;
    }
    void TearDown() override
    {
        m_live.reset();
        m_sim.Stop();
    }

    ReceiverSim m_sim{ReceiverSim::Family::Enigma2};
    std::unique_ptr<ReceiverLiveStreams> m_live;
};
}  // namespace

// A plug-in's channel choice (SetCurrentSelectedChannel) only names the chosen channel: the receiver
// stays where it is. Choosing a channel in the recording manager's list does the same and shows its
// guide; "Zap to" (4024, in the ribbon's recording manager menu) then switches the receiver, and the
// program's current channel and its sound follow, so that Normal Audio records the new channel.
TEST_F(ChannelSwitchTest, ChoiceNamesTheChannelAndZapSwitchesTheReceiver)
{
    struct Seen {
        std::string remoteSelected, tvAfterRemote;
        std::vector<std::string> zapsAfterRemote;
        bool listFilled = false, selected = false, zapEnabledBefore = false, zapped = false;
        std::string selectedID, tvID, tvName;
        std::vector<std::string> zapsAfterChoice;
        BOOL stereo = FALSE, normalAudio = FALSE;
    } seen;
    const AppRunResult r = RunAfterStartup([&](CQanvisApp& app) {
        auto finish = [&] { app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0); };
        auto* frame = dynamic_cast<CFrameWnd*>(app.m_pMainWnd);
        app.m_pMainWnd->ShowWindow(SW_SHOWNORMAL);
        CPluginManager& m = app.GetMainFrame()->GetPluginManager();
        CNuvMultiView* view = app.GetMainFrame()->GetMultiView();
        view->SetActiveView(m.FindViewIndex(4019));
        CListBoxChannels* list = nullptr;
        int sd = -1;
        seen.listFilled = PumpUntil(
            [&] {
                list = FindChannelList(app.m_pMainWnd);
                if (!list || !list->IsWindowVisible()) return false;
                for (int i = 0; i < list->GetCount(); ++i)
                    if (CChannel* c = list->GetItem(i); c && S(c->GetID()) == kSD) sd = i;
                return sd >= 0;
            },
            20000);
        if (!seen.listFilled) return finish();
        m_live->ClearZaps();
        SAFEARRAY* params = nullptr;
        CCoreTools::AddVariantParamToSafeArray(&params, CCoreComVariant(CString(TextConv::FromUtf8(kSD).c_str())));
        CCoreTools::AddVariantParamToSafeArray(&params, CCoreComVariant(LONG(0)));
        EXPECT_EQ(app.RemoteExecute(REMOTEACTION::SetCurrentSelectedChannel, &params), S_OK);
        CCoreTools::DestroySafeArray(&params);
        AfxPumpMessages(200);
        seen.remoteSelected = S(app.m_strCurrentSelectedChannel);
        seen.tvAfterRemote = S(app.m_strTVChannelID);
        seen.zapsAfterRemote = m_live->Zaps();
        app.m_strCurrentSelectedChannel.Empty();
        CRect item;
        list->GetItemRect(sd, &item);
        auto* area = qobject_cast<QAbstractScrollArea*>(list->GetWidget());
        QWidget* target = area ? area->viewport() : list->GetWidget();
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(item.CenterPoint().x, item.CenterPoint().y));
        seen.selected = PumpUntil([&] { return S(app.m_strCurrentSelectedChannel) == kSD; }, 10000);
        seen.selectedID = S(app.m_strCurrentSelectedChannel);
        AfxPumpMessages(200);
        seen.zapsAfterChoice = m_live->Zaps();
        auto* ribbon = dynamic_cast<CBGRibbonBar*>(app.GetMainFrame()->GetRibbonWnd());
        seen.zapEnabledBefore = ribbon && ribbon->IsCommandAllowed(4024, frame, TRUE);
        frame->PostMessage(WM_COMMAND, 4024, 0);
        // The zap is over once the program's current channel is the new one and nothing keeps
        // the main window busy any more.
        seen.zapped = PumpUntil(
            [&] {
                return S(app.m_strTVChannelID) == kSD && app.m_bStereo &&
                       app.GetMainFrame()->GetBusyCounter().GetCount() == 0;
            },
            15000);
        seen.tvID = S(app.m_strTVChannelID);
        seen.tvName = S(app.m_strTVChannelName);
        seen.stereo = app.m_bStereo;
        seen.normalAudio = app.IsRecordNormalaudioEnabled();
        finish();
    });
    ASSERT_TRUE(r.during);
    ASSERT_TRUE(seen.listFilled);
    EXPECT_EQ(seen.remoteSelected, kSD);
    EXPECT_EQ(seen.tvAfterRemote, kHD);
    EXPECT_EQ(seen.zapsAfterRemote, std::vector<std::string>{});
    EXPECT_TRUE(seen.selected) << seen.selectedID;
    EXPECT_EQ(seen.zapsAfterChoice, std::vector<std::string>{});
    EXPECT_TRUE(seen.zapEnabledBefore);
    EXPECT_TRUE(seen.zapped);
    EXPECT_EQ(seen.tvID, kSD);
    EXPECT_EQ(seen.tvName, "Kanal Zwei");
    EXPECT_EQ(m_live->Current(), kSD);
    EXPECT_TRUE(seen.stereo);
    EXPECT_TRUE(seen.normalAudio);
}
