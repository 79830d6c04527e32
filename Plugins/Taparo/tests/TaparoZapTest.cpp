// Switching the receiver from the recording manager: the mini TV around the zap, the PID rule and
// its retries, the sub-channel command and answer, the zap command's state, a screenshot, and the
// Fortis group a zap names and the host's group shown again.
#include <fstream>
#include <functional>
#include <sstream>

#include <QAbstractScrollArea>
#include <QImage>

#include "ChannelSwitch.h"
#include "DialogAnswers.h"
#include "TaparoTestPanel.h"
#include "Trace.h"

namespace {

void SetText(WCHAR (&field)[260], const CString& text)
{
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, text.GetString(), static_cast<size_t>(std::min(text.GetLength(), 259)) * sizeof(WCHAR));
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string ReadFrom(const std::string& path, std::streamoff offset)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Zap : public TaparoPanelTest {};

// Counts the paints a widget gets.
class ZapPaintCount : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

TEST_F(Zap, RadioZapWithMiniTVRunningClosesItBeforeTheZapRequest)
{
    Choose(1, 0, 0);
    const CString chosen = panel->GetChannelList().GetSelectedItem()->GetID();
    Level(SETBASEPARAM_LEVEL_ONLY, [](tagBASEPARAM& b) { b.bMiniTVRunning = TRUE; });
    sim->ClearRequests();
    host.ClearRequests();
    size_t zapsWhenClosed = 99;
    host.SetRequestHandler([&](const PluginHostRequest& r) {
        if (U8(r.strText).rfind("PluginEnableDisplayItem(5,", 0) == 0) zapsWhenClosed = SimRequests("/web/zap");
    });
    panel->OnSwitchChannel();
    host.SetRequestHandler(nullptr);
    EXPECT_EQ(zapsWhenClosed, 0u);
    EXPECT_EQ(SimRequests("/web/zap"), 1u);
    EXPECT_EQ(HostRequests("SetReceiverMode(1, 1, 1, 1)").size(), 1u);
    EXPECT_EQ(panel->m_nDisplayMode, 1);
    EXPECT_EQ(CString(panel->m_CurrentChannel.GetID()), chosen);
    // Radio is always stereo and never HD; the channel joins the radio history; both reloads ran.
    EXPECT_EQ(HostRequests("PluginEnableDisplayItem(12, 1,").size(), 1u);
    EXPECT_EQ(HostRequests("PluginEnableDisplayItem(13, 0,").size(), 1u);
    EXPECT_EQ(HostRequests("PluginReloadParams(1, 1)").size(), 2u);
    EXPECT_EQ(HostRequests("PluginEnableDisplayItem(5,").size(), 1u);
}

TEST_F(Zap, TVZapStopsAndRestartsTheMiniTVStream)
{
    Choose(0, 1, 1);
    const std::string name = U8(panel->GetChannelList().GetSelectedItem()->GetName());
    Level(SETBASEPARAM_LEVEL_ONLY, [](tagBASEPARAM& b) {
        b.bMiniTVRunning = TRUE;
        b.bMiniTVEnabled = TRUE;
        b.bMiniTVCreated = TRUE;
    });
    host.ClearRequests();
    panel->OnSwitchChannel();
    EXPECT_TRUE(HostRequests("PluginEnableDisplayItem(5,").empty());
    const int stop = HostIndex("PluginEnableDisplayItem(4, 0,");
    const int zapText = HostIndex("PluginEnableDisplayItem(18, 0, \"zap to \"" + name + "\" ...\", 0)");
    const int history = HostIndex("PluginEnableDisplayItem(32,");
    const int start = HostIndex("PluginEnableDisplayItem(4, 1,");
    ASSERT_GE(stop, 0);
    EXPECT_GT(zapText, stop);
    EXPECT_GT(start, zapText);
    EXPECT_GT(history, start);
    EXPECT_EQ(HostRequests("PluginEnableDisplayItem(18, 0, \"Mini -TV will be stopped ...\", 1)").size(), 1u);
    EXPECT_EQ(HostRequests("PluginEnableDisplayItem(18, 0, \"Mini -TV will be started ...\",").size(), 1u);
    // The host handles a sent text at once and a posted one (the start too) once the zap is done:
    // the status bar is empty after the start, in that order.
    std::string shown, lastPosted;
    bool posted = false;
    for (const std::string& r : HostRequests("PluginEnableDisplayItem(18,")) {
        const size_t open = r.find('"'), close = r.rfind('"');
        ASSERT_TRUE(open != std::string::npos && close > open) << r;
        const std::string text = r.substr(open + 1, close - open - 1);
        if (r.substr(close) == "\", 0)") {
            posted = true;
            lastPosted = text;
        } else {
            shown = text;
        }
    }
    if (posted) shown = lastPosted;
    EXPECT_EQ(shown, "") << "left in the status bar";
    EXPECT_GT(HostIndex("PluginEnableDisplayItem(18, 0, \"\", 0)"), start) << "the text goes before the start";
}

// Live TV allowed but no live window open: the zap has no stream to stop or start again, and asks
// for none (a start without a window would open the window of a planned recording).
TEST_F(Zap, TVZapWithoutALiveWindowAsksForNoStream)
{
    Choose(0, 1, 1);
    Level(SETBASEPARAM_LEVEL_ONLY, [](tagBASEPARAM& b) {
        b.bMiniTVRunning = FALSE;
        b.bMiniTVEnabled = TRUE;
        b.bMiniTVCreated = FALSE;
    });
    host.ClearRequests();
    sim->ClearRequests();
    panel->OnSwitchChannel();
    EXPECT_EQ(SimRequests("/web/zap"), 1u);
    EXPECT_TRUE(HostRequests("PluginEnableDisplayItem(4,").empty());
    for (const PluginHostRequest& r : host.GetRequests()) EXPECT_EQ(U8(r.strText).find("Mini -TV"), std::string::npos);
    EXPECT_EQ(HostRequests("PluginEnableDisplayItem(32,").size(), 1u);
}

// The PID rule on a Neutrino box: a radio channel needs one audio/video PID, a TV channel two; a
// failed read is tried three times, each asking the receiver again, each traced.
TEST_F(Zap, PIDRuleRadioOneTVTwoThreeTriesTraced)
{
    Restart(ReceiverSim::Family::NeutrinoSD);
    ASSERT_TRUE(KernwerkInitTrace(CTRACE_LEVEL_ALL, ProcessLog("taparo_zap")));
    struct Case {
        const char* name;
        int mode;
        const char* pids;
        bool passes;
    };
    const Case cases[] = {
        {"radio, one audio PID", 1, "00000\n00512 Deutsch\n", true},
        {"TV, one audio PID", 0, "00000\n00512 Deutsch\n", false},
        {"TV, video and audio", 0, "00511\n00512 Deutsch\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Choose(c.mode, 1, 0);
        sim->SetReply("/control/zapto?getallpids", {200, "text/plain; charset=UTF-8", c.pids});
        sim->ClearRequests();
        host.ClearRequests();
        const std::string log = KernwerkGetLogFilePath();
        std::ifstream probe(log, std::ios::binary | std::ios::ate);
        const std::streamoff before = probe.tellg();
        panel->OnSwitchChannel();
        const std::string traced = ReadFrom(log, before < 0 ? 0 : before);
        EXPECT_EQ(SimRequests("zapto?getallpids"), c.passes ? 1u : 3u);
        const size_t failures = Count(traced, "OnSwitchChannel: GetAllPIDs failed...") +
                                Count(traced, "GetAllPIDs second retry failed ...") +
                                Count(traced, "GetAllPIDs third try failed ...");
        EXPECT_EQ(failures, c.passes ? 0u : 3u);
        // Only a passed check goes on to the sub-channels and the history.
        EXPECT_EQ(HostRequests("PluginEnableDisplayItem(15,").size(), c.passes ? 1u : 0u);
        EXPECT_EQ(HostRequests("PluginEnableDisplayItem(32,").size(), c.passes ? 1u : 0u);
        // The Neutrino fixture lists two sub-channels.
        if (c.passes) {
            EXPECT_EQ(HostRequests("PluginEnableDisplayItem(15, 1,").size(), 1u);
        }
        sim->ClearReply("/control/zapto?getallpids");
        CNHttpReader::ResetPIDCache();
    }
}

TEST_F(Zap, ASecondFailedSwitchEndsTheZap)
{
    Choose(0, 1, 0);
    sim->SetFault({ReceiverSim::FaultKind::WrongStatus, "/web/zap", 0, 0, 0, 500});
    host.ClearRequests();
    panel->OnSwitchChannel();
    sim->ClearFault();
    EXPECT_EQ(SimRequests("/web/zap"), 2u);
    EXPECT_TRUE(HostRequests("PluginReloadParams").empty());
    EXPECT_TRUE(HostRequests("PluginEnableDisplayItem(16,").empty());
}

TEST_F(Zap, TheZapCommandFollowsTheRules)
{
    Choose(0, 1, 1);
    EXPECT_EQ(State(ID_TAPARO_ZAP), 1);
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<void()> reset;
    };
    CRecordInfo* pending = nullptr;
    const Case cases[] = {
        {"recording", [&] { host.SetRecording(TRUE, u"Tatort"); }, [&] { host.SetRecording(FALSE, nullptr); }},
        {"offline", [&] { Level(1, [](tagBASEPARAM& b) { b.bReceiverOnline = FALSE; }); },
         [&] { Level(1, [](tagBASEPARAM& b) { b.bReceiverOnline = TRUE; }); }},
        {"view inactive", [&] { CPluginTestHost::ActivatePanel(*panel, FALSE); },
         [&] { CPluginTestHost::ActivatePanel(*panel, TRUE); }},
        {"host busy", [&] { host.SetDisplayItem(11, 1); }, [&] { host.SetDisplayItem(11, 0); }},
        {"UI locked", [&] { panel->m_UILock.AddRef(); }, [&] { panel->m_UILock.Release(); }},
        {"channel already current", [&] { panel->GetChannelList().GetSelectedItem()->SetMarked(1); },
         [&] { panel->GetChannelList().GetSelectedItem()->SetMarked(0); }},
        {"plan entry pending",
         [&] {
             pending = new CRecordInfo();
             pending->SetChannelID(u"1:0:1:1:1:1:C00000:0:0:0:");
             pending->SetChannelChanged(TRUE);
             panel->m_RecordingInfo.Add(pending);
         },
         [&] { panel->m_RecordingInfo.Remove(pending); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_EQ(State(ID_TAPARO_ZAP), 0);
        c.reset();
        EXPECT_EQ(State(ID_TAPARO_ZAP), 1);
    }
}

TEST_F(Zap, SubChannelCommandIsOffWhileTheHostsChannelDiffers)
{
    Choose(0, 1, 0);
    const CString current = panel->m_CurrentChannel.GetID();
    ASSERT_FALSE(current.IsEmpty());
    Level(1, [&](tagBASEPARAM& b) {
        SetText(b.szTVChannelID, current);
        b.bSubChannelsExist = TRUE;
    });
    EXPECT_EQ(State(ID_TAPARO_SUBCHANNELS), 1);
    Level(1, [](tagBASEPARAM& b) { SetText(b.szTVChannelID, u"1:0:1:9:9:9:C00000:0:0:0:"); });
    EXPECT_EQ(State(ID_TAPARO_SUBCHANNELS), 0);
    Level(1, [&](tagBASEPARAM& b) { SetText(b.szTVChannelID, current); });
    EXPECT_EQ(State(ID_TAPARO_SUBCHANNELS), 1);
    // The host's own flag decides at the end; a recording turns it off too.
    Level(1, [](tagBASEPARAM& b) { b.bSubChannelsExist = FALSE; });
    EXPECT_EQ(State(ID_TAPARO_SUBCHANNELS), 0);
    Level(1, [](tagBASEPARAM& b) { b.bSubChannelsExist = TRUE; });
    host.SetRecording(TRUE, u"Tatort");
    EXPECT_EQ(State(ID_TAPARO_SUBCHANNELS), 0);
    host.SetRecording(FALSE, nullptr);
}

TEST_F(Zap, AChosenSubChannelShowsItsGuide)
{
    EXPECT_EQ(panel->SendMessage(WM_CHOOSE_SUBCHANNEL, DlgAnswer::SubChannelJoinsHistory, 0), -1);
    auto record = std::make_unique<tagCHANNELSWITCH>();
    std::memset(record.get(), 0, sizeof(tagCHANNELSWITCH));
    const CString id(u"1:0:19:2B66:3F3:1:C00000:0:0:1:");
    std::memcpy(record->szChannelID, id.GetString(), static_cast<size_t>(id.GetLength()) * sizeof(WCHAR));
    std::memcpy(record->szChannelName, u"Perspektive 1", 13 * sizeof(WCHAR));
    std::memcpy(record->szBouquetID, u"B1", 2 * sizeof(WCHAR));
    std::memcpy(record->szSatIdx, u"192", 3 * sizeof(WCHAR));
    sim->ClearRequests();
    EXPECT_EQ(panel->SendMessage(WM_CHOOSE_SUBCHANNEL, 0, reinterpret_cast<LPARAM>(record.get())), 1);
    EXPECT_EQ(CString(panel->m_CurrentChannel.GetID()), id);
    EXPECT_EQ(CString(panel->m_CurrentChannel.GetBouquetID()), CString(u"B1"));
    EXPECT_EQ(CString(panel->m_CurrentChannel.GetSatIdx()), CString(u"192"));
    EXPECT_EQ(SimRequests("/web/epgservice"), 1u);
    EXPECT_GT(panel->GetEPGList().GetCount(), 0);
    // The receiver time lies inside the first event: it is chosen and its detail shown.
    ASSERT_NE(panel->GetEPGList().GetSelectedItem(), nullptr);
    EXPECT_FALSE(panel->GetDetailEdit().GetText().IsEmpty());
    EXPECT_TRUE(panel->GetBouquetCombo().IsWindowEnabled());
}

TEST_F(Zap, ScreenshotAfterAZap)
{
    Choose(0, 1, 2);
    panel->OnSwitchChannel();
    // The host now names the zapped channel as current, as the program's reload does.
    const CString zapped = panel->m_CurrentChannel.GetID();
    Level(1, [&](tagBASEPARAM& b) { SetText(b.szTVChannelID, zapped); });
    panel->OnRemarkChannel();
    EXPECT_TRUE(panel->GetChannelList().GetSelectedItem()->IsMarked());
    AfxPumpMessages(50);
    const bool scaled = panel->GetWidget()->devicePixelRatio() > 1;
    const std::string path = SaveScreenshot(panel->GetWidget(), scaled ? "taparo_after_zap_2x" : "taparo_after_zap");
    EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
    if (!scaled) EXPECT_TRUE(RerunAtScale("2"));
}

// The scheduler's zap tells the host the new channel and asks every plug-in to mark it anew: the
// channel list shows the new mark at once (its rows are repainted), and the channel the user chose
// to plan on stays chosen.
TEST_F(Zap, TheSchedulersZapIsMarkedInTheChannelListAtOnce)
{
    parent.ShowWindow(SW_SHOW);
    Choose(0, 1, 2);
    CListBoxChannels& list = panel->GetChannelList();
    CChannel* chosen = list.GetSelectedItem();
    // Two channels other than the chosen one: the current one before the zap and after it.
    std::vector<CChannel*> others;
    for (int i = 0; i < list.GetCount(); ++i) {
        CChannel* c = list.GetItem(i);
        if (c && c != chosen && !c->IsComment()) others.push_back(c);
    }
    ASSERT_GE(others.size(), 2u);
    CChannel* before = others[0];
    CChannel* after = others[1];
    Level(1, [&](tagBASEPARAM& b) { SetText(b.szTVChannelID, before->GetID()); });
    panel->OnRemarkChannel();
    ASSERT_TRUE(before->IsMarked());
    AfxPumpMessages(20);

    QWidget* rows = static_cast<QAbstractScrollArea*>(list.GetWidget())->viewport();
    ZapPaintCount count;
    rows->installEventFilter(&count);
    // What the program makes of the zap stage's requests: the block names the new channel, then
    // every plug-in's panel re-marks.
    Level(1, [&](tagBASEPARAM& b) { SetText(b.szTVChannelID, after->GetID()); });
    panel->OnRemarkChannel();
    EXPECT_TRUE(after->IsMarked());
    EXPECT_FALSE(before->IsMarked());
    EXPECT_TRUE(GuiPumpUntil([&] { return count.paints > 0; })) << "the list's rows were not repainted";
    rows->removeEventFilter(&count);
    EXPECT_EQ(list.GetSelectedItem(), chosen);
}

// A read or a zap the receiver refuses is told in the status bar, where the status text used to be
// cleared as after a success.
TEST_F(Zap, ARefusalIsToldInTheStatusBar)
{
    struct Case {
        const char* name;
        std::function<void()> act;  // with the receiver refusing `refused`
        std::string refused;
        std::string told;
    };
    std::string channel;
    const Case cases[] = {
        {"zap",
         [&] {
             Choose(0, 1, 0);
             channel = U8(panel->GetChannelList().GetSelectedItem()->GetName());
             sim->SetMissing({"/web/zap"});
             host.ClearRequests();
             panel->OnSwitchChannel();
         },
         "/web/zap", "The receiver refused to zap to \"%s\"."},
        {"a bouquet's channels",
         [&] {
             ASSERT_TRUE(panel->ReceiveBouquets(0));
             panel->GetBouquetCombo().SetData(&panel->m_Bouquets);
             panel->GetBouquetCombo().SetCurSel(2);
             sim->SetMissing({"/web/getservices"});
             host.ClearRequests();
             panel->OnCbnSelchangeComboBouquets();
         },
         "/web/getservices", "The receiver did not give the channels of the bouquet."},
        {"the bouquet list",
         [&] {
             panel->m_Bouquets.RemoveAll();
             panel->m_BouquetsTV.RemoveAll();
             sim->SetMissing({"/web/getservices"});
             host.ClearRequests();
             panel->OnDisplayModeChanged(0, 1);
         },
         "/web/getservices", "The receiver did not give its bouquet list."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearRequests();
        c.act();
        sim->SetMissing({});
        EXPECT_GT(SimRequests("GET " + c.refused), 0u);
        std::string told = c.told;
        if (const size_t at = told.find("%s"); at != std::string::npos) told.replace(at, 2, channel);
        const std::vector<std::string> status = HostRequests("PluginEnableDisplayItem(18,");
        ASSERT_FALSE(status.empty());
        EXPECT_NE(status.back().find(told), std::string::npos) << status.back();
    }
}

// The groups of a Fortis satellite share its index as their id: a zap names the chosen group by its
// favourite index beside the id, and the group the host names is the one shown again.
TEST_F(Zap, AFortisZapNamesItsGroupAndTheHostsGroupIsShownAgain)
{
    Restart(ReceiverSim::Family::Fortis);
    Choose(0, 2, 0);
    CBouquet* chosen = panel->GetBouquetCombo().GetSelectedItem();
    ASSERT_NE(chosen, nullptr);
    ASSERT_EQ(U8(chosen->GetName()), "Sim Regional");  // favourite group 3
    host.ClearRequests();
    panel->OnSwitchChannel();
    EXPECT_EQ(HostRequests("PluginEnableDisplayItem(23, 8, \"1\"").size(), 1u);  // (3 + 1) << 1, TV

    Level(SETBASEPARAM_LEVEL_ONLY, [](tagBASEPARAM& b) {
        SetText(b.szTVBouquetID, u"1");
        SetText(b.szTVFavID, u"3");
    });
    panel->GetBouquetCombo().SetCurSel(0);
    panel->OnDisplayModeChanged(0, 1);
    CBouquet* shown = panel->GetBouquetCombo().GetSelectedItem();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(U8(shown->GetName()), "Sim Regional");
}
