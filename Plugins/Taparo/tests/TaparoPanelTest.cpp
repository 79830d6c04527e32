// Taparo's panel against the receiver simulator (Enigma 2), its block and requests from the test
// host: the bouquet, channel and EPG lists, the guide's refresh rules, the detail text, the drag
// check, a reset arriving while a guide reply is delayed, tool tips and the screenshots.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include <QAbstractScrollArea>
#include <QTimer>
#include <QWidget>

#include "CoreTools.h"
#include "RecordCardText.h"
#include "FenestroModule.h"
#include "GuiTestEnv.h"
#include "InfoTooltipCtrl.h"
#include "NHttpReader.h"
#include "NuvFormViewAufnahme.h"
#include "OleDateTime.h"
#include "PluginShell.h"
#include "PluginTestHost.h"
#include "ReceiverSim.h"
#include "Resources.h"
#include "TaparoTestPanel.h"
#include "ThreadedTimer.h"
#include "Wnd.h"

namespace {

constexpr auto OleOf = TaparoPanelTest::OleOf;
constexpr time_t kFirstStart = TaparoPanelTest::kFirstStart;

class Panel : public TaparoPanelTest {
protected:
    // The host's block with the level, as a broadcast hands it to the panel.
    void Broadcast(WORD level, const std::function<void(tagBASEPARAM&)>& edit = {})
    {
        tagBASEPARAM block{};
        host.BuildBaseParam(block);
        if (edit) edit(block);
        panel->SetBaseParam(&block, level);
    }
    // Bouquets from the receiver, the bouquet and then the channel chosen as a user does.
    void Choose(int bouquet, int channel)
    {
        ASSERT_TRUE(panel->ReceiveBouquets(0));
        panel->GetBouquetCombo().SetData(&panel->m_Bouquets);
        panel->GetBouquetCombo().SetCurSel(bouquet);
        panel->OnCbnSelchangeComboBouquets();
        ChooseChannel(channel);
    }
    void ChooseChannel(int channel)
    {
        panel->GetChannelList().SetCurSel(channel);
        panel->OnLbItemSelectedListbouquestschannels(nullptr, nullptr);
    }
    CChannel* ChosenChannel() { return panel->GetChannelList().GetSelectedItem(); }
    // The status-bar texts the host was asked to show, in order.
    std::vector<std::string> StatusTexts() const { return HostRequests("PluginEnableDisplayItem(18,"); }
};

}  // namespace

TEST_F(Panel, ChoosingAChannelFillsTheGuideAndShowsTheRunningEventsDetail)
{
    host.ClearRequests();
    Choose(1, 0);
    // Channel list, then guide: each status text is cleared again after its read.
    const std::vector<std::string> status = StatusTexts();
    ASSERT_EQ(status.size(), 4u);
    EXPECT_NE(status[0].find("Channel list will be updated ..."), std::string::npos);
    EXPECT_NE(status[1].find("\"\""), std::string::npos);
    EXPECT_NE(status[2].find("EPG will be updated, one moment please ..."), std::string::npos);
    EXPECT_NE(status[3].find("\"\""), std::string::npos);
    CChannel* channel = ChosenChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(SimRequests("/web/epgservice"), 1u);
    EXPECT_GT(panel->GetEPGList().GetCount(), 1);
    EXPECT_EQ(CString(panel->m_CurrentChannel.GetID()), CString(channel->GetID()));
    // The running event (the receiver time is 10 minutes into the first one) is chosen.
    CEPG* chosen = panel->GetEPGList().GetSelectedItem();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(CString(chosen->GetID()), CString(u"30000"));
    EXPECT_FALSE(panel->GetDetailEdit().GetText().IsEmpty());
    EXPECT_FALSE(panel->m_bEPGPopulating);
    EXPECT_TRUE(panel->GetBouquetCombo().IsWindowEnabled());
    // The cache of the TV mode holds the read guide.
    CBouquet* cached = panel->m_BouquetsTV.FindBouquet(panel->GetBouquetCombo().GetSelectedItem()->GetID());
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->GetChannels()->FindChannel(channel->GetID())->GetEPGCount(), channel->GetEPGCount());
}

TEST_F(Panel, AFreshGuideIsShownWithoutAskingTheReceiver)
{
    Choose(1, 0);
    CChannel* channel = ChosenChannel();
    ASSERT_NE(channel, nullptr);
    // Enough events, refreshed just now: choosing the channel again reads nothing.
    host.BaseParamTemplate().nMinEPG = channel->GetEPGCount();
    host.BaseParamTemplate().bForceEPGRefresh = TRUE;
    Broadcast(SETBASEPARAM_LEVEL_ONLY);
    sim->ClearRequests();
    ChooseChannel(0);
    EXPECT_EQ(SimRequests("/web/epgservice"), 0u);
    EXPECT_EQ(SimRequests("/web/zap"), 0u);
    EXPECT_EQ(panel->GetEPGList().GetCount(), channel->GetEPGCount());
    EXPECT_NE(panel->GetEPGList().GetSelectedItem(), nullptr);

    // Half an hour and a minute later the guide is stale: with the forced refresh the receiver
    // is zapped to the channel first.
    host.SetReceiverTime(channel->GetLastEPGRefresh() + 31.0 / 1440.0);
    sim->ClearRequests();
    ChooseChannel(0);
    EXPECT_EQ(SimRequests("/web/zap"), 1u);
}

// A channel whose guide was never read (last refresh 0) counts as stale: with the forced refresh
// on, choosing it zaps the receiver to it; with it off, nothing is zapped.
TEST_F(Panel, ANeverReadGuideIsStaleAndTheForcedRefreshZaps)
{
    for (const bool force : {true, false}) {
        SCOPED_TRACE(force ? "forced refresh" : "no forced refresh");
        host.BaseParamTemplate().nMinEPG = 0;  // enough events: only the age of the guide counts
        host.BaseParamTemplate().bForceEPGRefresh = force ? TRUE : FALSE;
        Broadcast(SETBASEPARAM_LEVEL_ONLY);
        ASSERT_TRUE(panel->ReceiveBouquets(0));
        panel->GetBouquetCombo().SetData(&panel->m_Bouquets);
        panel->GetBouquetCombo().SetCurSel(1);
        panel->OnCbnSelchangeComboBouquets();
        ASSERT_NE(panel->GetChannelList().GetItem(1), nullptr);
        ASSERT_EQ(panel->GetChannelList().GetItem(1)->GetLastEPGRefresh(), 0.0);
        sim->ClearRequests();
        ChooseChannel(1);
        EXPECT_EQ(SimRequests("/web/zap"), force ? 1u : 0u);
    }
}

TEST_F(Panel, ASecondChoiceWhileTheGuideIsReadIsDropped)
{
    ASSERT_TRUE(panel->ReceiveBouquets(0));
    panel->GetBouquetCombo().SetData(&panel->m_Bouquets);
    panel->GetBouquetCombo().SetCurSel(1);
    panel->OnCbnSelchangeComboBouquets();
    sim->SetFault({ReceiverSim::FaultKind::Delay, "/web/epgservice", 1, 400});
    bool nestedRan = false;
    bool populatingSeen = false;
    QTimer::singleShot(100, [&] {
        populatingSeen = panel->m_bEPGPopulating;
        ChooseChannel(1);  // arrives while the first choice waits for its guide
        nestedRan = true;
    });
    ChooseChannel(0);
    EXPECT_TRUE(nestedRan);
    EXPECT_TRUE(populatingSeen);
    EXPECT_EQ(SimRequests("/web/epgservice"), 1u);
    EXPECT_FALSE(panel->m_bEPGPopulating);
    EXPECT_EQ(panel->GetChannelList().GetCurSel(), 1);  // the user's last click stays
    EXPECT_GT(panel->GetEPGList().GetCount(), 0);
}

TEST_F(Panel, TheTimerDropsTheEndedEventAndMarksTheNext)
{
    Choose(1, 0);
    CChannel* channel = ChosenChannel();
    ASSERT_NE(channel, nullptr);
    const int before = panel->GetEPGList().GetCount();
    ASSERT_GT(before, 2);
    const CString second = panel->GetEPGList().GetItem(1)->GetID();
    // The first event (900 s) is over; the guide reaches beyond the range, so nothing is read.
    host.SetReceiverTime(OleOf(kFirstStart + 1000));
    host.BaseParamTemplate().nEPGRange = 0;
    host.BaseParamTemplate().nMinEPG = 1;
    Broadcast(SETBASEPARAM_LEVEL_ONLY);
    sim->ClearRequests();
    panel->SendMessage(WM_TIMER, WM_AUFNAHME_UPDATE_EPGLIST);
    EXPECT_EQ(panel->GetEPGList().GetCount(), before - 1);
    ASSERT_NE(panel->GetEPGList().GetItem(0), nullptr);
    EXPECT_EQ(CString(panel->GetEPGList().GetItem(0)->GetID()), second);
    EXPECT_TRUE(panel->GetEPGList().GetItem(0)->IsMarked());
    EXPECT_EQ(SimRequests("/web/epgservice"), 0u);
    // Another timer id does nothing.
    panel->SendMessage(WM_TIMER, 4711);
    EXPECT_EQ(panel->GetEPGList().GetCount(), before - 1);
}

TEST_F(Panel, AnEqualGuideChangesNeitherListNorSelection)
{
    Choose(1, 0);
    ASSERT_GT(panel->GetEPGList().GetCount(), 3);
    panel->GetEPGList().SetCurSel(3);
    CEPG* const firstItem = panel->GetEPGList().GetItem(0);
    const int count = panel->GetEPGList().GetCount();
    sim->ClearRequests();
    panel->OnUpdateEPGList();
    EXPECT_EQ(SimRequests("/web/epgservice"), 1u);  // asked, and the answer was the same guide
    EXPECT_EQ(panel->GetEPGList().GetCount(), count);
    EXPECT_EQ(panel->GetEPGList().GetItem(0), firstItem);
    EXPECT_EQ(panel->GetEPGList().GetCurSel(), 3);

    // While an EPG event is dragged the refresh does not run at all.
    panel->SendMessage(WM_DRAGING, 1, reinterpret_cast<LPARAM>(panel->GetEPGList().GetSafeHwnd()));
    EXPECT_TRUE(panel->m_bEPGDragging);
    sim->ClearRequests();
    panel->OnUpdateEPGList();
    EXPECT_EQ(SimRequests("/web/epgservice"), 0u);
    panel->SendMessage(WM_DRAGING, 0, reinterpret_cast<LPARAM>(panel->GetEPGList().GetSafeHwnd()));
    EXPECT_FALSE(panel->m_bEPGDragging);
}

TEST_F(Panel, TheDetailListsFurtherAiringDates)
{
    Choose(1, 0);
    CChannel* channel = ChosenChannel();
    ASSERT_NE(channel, nullptr);
    CEPGArray* epgs = channel->GetEPGArray();
    const double start = OleOf(kFirstStart + 86400);
    panel->GetEPGList().SetData(nullptr);
    epgs->Add(new CEPG(u"900", start, 1.0 / 24, u"Tatort", u"Ein Fall"));
    epgs->Add(new CEPG(u"901", start + 7, 1.0 / 24, u"Tatort", u"Ein Fall"));
    epgs->Add(new CEPG(u"902", start + 8, 1.0 / 24, u"Tatort", u"Anderer Fall"));
    panel->GetEPGList().SetData(epgs);
    panel->GetEPGList().SetSelectedItem(u"900", start);
    panel->DoOnLbnSelchangeListboxepg(nullptr);
    const CString expected = CString(u"Ein Fall\r\n\r\nFurther airing dates:\r\n") +
                             CCoreTools::GetFormatedDateTimeString(start + 7, 2) + u"\r\n";
    EXPECT_EQ(panel->GetDetailEdit().GetText(), expected);
    // An event airing once shows its details alone; no event, no text.
    panel->GetEPGList().SetSelectedItem(u"902", start + 8);
    panel->DoOnLbnSelchangeListboxepg(nullptr);
    EXPECT_EQ(panel->GetDetailEdit().GetText(), CString(u"Anderer Fall"));
    panel->GetEPGList().SetCurSel(-1);
    EXPECT_EQ(panel->DoOnLbnSelchangeListboxepg(nullptr), 0);
    EXPECT_TRUE(panel->GetDetailEdit().GetText().IsEmpty());
}

TEST_F(Panel, DraggingIsRefusedWhileMiniTVRuns)
{
    Choose(1, 0);
    ASSERT_GT(panel->GetEPGList().GetCount(), 0);
    EXPECT_TRUE(panel->IsDragAllowed());
    host.BaseParamTemplate().bMiniTVRunning = TRUE;
    Broadcast(SETBASEPARAM_LEVEL_ONLY);
    EXPECT_FALSE(panel->IsDragAllowed());
    EXPECT_EQ(panel->GetEPGList().StartDrag(0), DROPEFFECT_NONE);
    EXPECT_FALSE(panel->m_bEPGDragging);
    // A drag note from another window changes nothing.
    panel->SendMessage(WM_DRAGING, 1, reinterpret_cast<LPARAM>(panel->GetRecordListBox().GetSafeHwnd()));
    EXPECT_FALSE(panel->m_bEPGDragging);
}

// A reset broadcast and the emptied bouquets arrive while the guide reply is delayed: the
// handler must end without touching what went (the AddressSanitizer build shows any use).
TEST_F(Panel, AResetDuringADelayedGuideReplyEndsTheHandlerCleanly)
{
    ASSERT_TRUE(panel->ReceiveBouquets(0));
    panel->GetBouquetCombo().SetData(&panel->m_Bouquets);
    panel->GetBouquetCombo().SetCurSel(1);
    panel->OnCbnSelchangeComboBouquets();
    sim->SetFault({ReceiverSim::FaultKind::Delay, "/web/epgservice", 1, 500});
    bool resetRan = false;
    QTimer::singleShot(100, [&] {
        Broadcast(SETBASEPARAM_LEVEL_RESET);
        panel->m_Bouquets.RemoveAll();
        panel->m_BouquetsTV.RemoveAll();
        resetRan = true;
    });
    ChooseChannel(0);
    EXPECT_TRUE(resetRan);
    EXPECT_FALSE(panel->m_bEPGPopulating);
    EXPECT_EQ(panel->GetEPGList().GetCount(), 0);
    EXPECT_EQ(panel->GetChannelList().GetCount(), 0);
    EXPECT_EQ(panel->GetBouquetCombo().GetCount(), 0);
    EXPECT_FALSE(panel->GetModeCombo().IsWindowEnabled());
    // The same for a detail read and a refresh of the shown guide.
    Choose(1, 0);
    sim->SetFault({ReceiverSim::FaultKind::Delay, "/web/epgservice", 1, 500});
    QTimer::singleShot(100, [&] {
        Broadcast(SETBASEPARAM_LEVEL_RESET);
        panel->m_Bouquets.RemoveAll();
    });
    panel->OnUpdateEPGList();
    EXPECT_EQ(panel->GetEPGList().GetCount(), 0);
}

TEST_F(Panel, BouquetsComeFromTheModesCacheOnceRead)
{
    ASSERT_TRUE(panel->ReceiveBouquets(0));
    const int n = static_cast<int>(panel->m_Bouquets.GetSize());
    EXPECT_GT(n, 1);
    EXPECT_EQ(static_cast<int>(panel->m_BouquetsTV.GetSize()), n);
    EXPECT_EQ(panel->m_BouquetsRadio.GetSize(), 0);
    sim->ClearRequests();
    sim->Stop();  // the cache alone answers now
    ASSERT_TRUE(panel->ReceiveBouquets(0));
    EXPECT_EQ(static_cast<int>(panel->m_Bouquets.GetSize()), n);
    EXPECT_TRUE(sim->Requests().empty());
    // The radio mode has no cache and no receiver answers: nothing, and no crash.
    EXPECT_FALSE(panel->ReceiveBouquets(1));
    EXPECT_EQ(panel->m_Bouquets.GetSize(), 0);
}

namespace {
using StateUI = CPluginCmdState;
}  // namespace

TEST_F(Panel, TheGuideRefreshCommandFollowsTheRules)
{
    Choose(1, 0);
    auto state = [this] {
        StateUI ui;
        panel->OnUpdateEPGRefresh(&ui);
        return ui.enabled;
    };
    EXPECT_EQ(state(), 1);
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<void()> reset;
    };
    const Case cases[] = {
        {"populating", [&] { panel->m_bEPGPopulating = TRUE; }, [&] { panel->m_bEPGPopulating = FALSE; }},
        {"dragging", [&] { panel->m_bEPGDragging = TRUE; }, [&] { panel->m_bEPGDragging = FALSE; }},
        {"EPG locked", [&] { panel->m_EPGUpdateLock.AddRef(); }, [&] { panel->m_EPGUpdateLock.Release(); }},
        {"offline", [&] { Broadcast(1, [](tagBASEPARAM& b) { b.bReceiverOnline = FALSE; }); }, [&] { Broadcast(1); }},
        {"booting", [&] { Broadcast(1, [](tagBASEPARAM& b) { b.bReceiverBooting = TRUE; }); }, [&] { Broadcast(1); }},
        {"recording", [&] { host.SetRecording(TRUE, u"Tatort"); }, [&] { host.SetRecording(FALSE, nullptr); }},
        {"preparing", [&] { host.SetRecordingPreparing(TRUE); }, [&] { host.SetRecordingPreparing(FALSE); }},
        {"enough events", [&] { Broadcast(1, [](tagBASEPARAM& b) { b.nMinEPG = 1; }); }, [&] { Broadcast(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_EQ(state(), 0);
        c.reset();
        EXPECT_EQ(state(), 1);
    }
    // Reading while recording is allowed by the setting.
    host.SetRecording(TRUE, u"Tatort");
    Broadcast(1, [](tagBASEPARAM& b) { b.bEPGWhileRecording = TRUE; });
    EXPECT_EQ(state(), 1);
    host.SetRecording(FALSE, nullptr);
}

TEST_F(Panel, TheContentFlagFollowsTheListsNotes)
{
    panel->SendMessage(WM_CONTENT_CHANGED, 1);
    EXPECT_TRUE(panel->IsContentChanged());
    panel->SendMessage(WM_CONTENT_CHANGED, 0);
    EXPECT_FALSE(panel->IsContentChanged());
}

TEST_F(Panel, TheModeComboIsLockedOnlyForTheOlderReceivers)
{
    panel->GetModeCombo().EnableWindow(TRUE);
    {
        CFormViewAufnahmeUILocker lock(panel);  // Enigma 2: the combo stays
        EXPECT_TRUE(panel->GetModeCombo().IsWindowEnabled());
        EXPECT_EQ(panel->m_UILock.GetCount(), 1);
    }
    Broadcast(SETBASEPARAM_LEVEL_ONLY, [](tagBASEPARAM& b) { b.eReceiverType = 3; });
    {
        CFormViewAufnahmeUILocker outer(panel);
        panel->LockModeCombo(TRUE);
        EXPECT_FALSE(panel->GetModeCombo().IsWindowEnabled());
        panel->LockModeCombo(FALSE);
        EXPECT_FALSE(panel->GetModeCombo().IsWindowEnabled());  // the outer lock still holds it
    }
    EXPECT_TRUE(panel->GetModeCombo().IsWindowEnabled());
    EXPECT_EQ(panel->m_nModeComboLock.load(), 0);
    EXPECT_EQ(panel->m_UILock.GetCount(), 0);
}

TEST_F(Panel, ToolTipsAndHeadingsComeFromThePluginsStrings)
{
    auto* tip = dynamic_cast<CInfoTooltipCtrl*>(panel->GetTooltipCtrl());
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->GetToolCount(), 6);
    EXPECT_EQ(tip->GetToolText(&panel->GetRecordListBox()), CString(u"Shows the list of\nprogramed recording events."));
    EXPECT_EQ(tip->GetToolText(&panel->GetModeCombo()), CString(u"Choose between\nradio- or tv - mode."));
    EXPECT_EQ(panel->GetDlgItem(IDC_STATIC_RECORDLIST)->GetWindowText(), CString(u"Recording list"));
    EXPECT_EQ(panel->GetDlgItem(IDC_STATIC_BOXMODE)->GetWindowText(), CString(u"Box mode"));
}

TEST_F(Panel, TheModuleGivesTheHostThisPanel)
{
    CWnd hostParent;
    ASSERT_TRUE(hostParent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 560), nullptr, 0));
    ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_MODULE, hostParent.GetSafeHwnd()), 0);
    CWnd* hosted = host.GetPanelWnd(0);
    ASSERT_NE(hosted, nullptr);
    for (UINT id : {IDC_COMBO_BOXMODE, IDC_COMBO_BOUQUETS, IDC_LIST_CHANNELS, IDC_LIST_EPG, IDC_LIST_RECORDLIST,
                    IDC_EDIT_EPGDETAIL})
        EXPECT_NE(hosted->GetDlgItem(id), nullptr) << id;
    host.ReleasePlugins();
    hostParent.DestroyWindow();
}

namespace {
class PanelGerman : public Panel {
public:
    PanelGerman() { language = 1031; }
};

void FillForScreenshot(CNuvFormViewAufnahme* panel)
{
    CRecordInfo a;
    a.SetChannelID(u"1:0:19:2B66:3F3:1:C00000:0:0:0:");
    a.SetChannelName(u"Kanal Eins HD");
    a.SetTitle(u"Sim Magazin");
    a.SetStartTime(OleOf(kFirstStart + 1200));
    a.SetDuration(45.0 / 1440);
    a.SetKorrekturStart(-5);
    a.SetKorrekturEnd(10);
    a.SetPeriod(CRecordInfo::periodMonthly);
    CRecordInfo b(a);
    b.SetTitle(u"Nachrichten");
    b.SetStartTime(OleOf(kFirstStart + 86400));
    b.SetPeriod(CRecordInfo::periodOnce);
    b.SetAudioRecord(1);
    b.SetShutdownPC(TRUE);
    panel->m_RecordingInfo.Add(new CRecordInfo(a));
    panel->m_RecordingInfo.Add(new CRecordInfo(b));
    panel->GetRecordListBox().FillRecordList(&panel->m_RecordingInfo);
    panel->GetRecordListBox().SetCurSel(0);
}
// What a user looks for in the saved picture: each card of the record list carries its text (the
// channel and title lines differ from the card's own colour, which fills its empty right end), and
// the headings are in the panel's language.
void CheckPicture(CNuvFormViewAufnahme* panel, const std::string& path, const char* recordListHeading,
                  const char* boxModeHeading)
{
    const QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    const double scale =
        shot.devicePixelRatio() > 0 ? shot.width() / static_cast<double>(panel->GetWidget()->width()) : 1.0;
    CListBoxRecInfo& list = panel->GetRecordListBox();
    QWidget* viewport = static_cast<QAbstractScrollArea*>(list.GetWidget())->viewport();
    ASSERT_EQ(list.GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        CRect item;
        ASSERT_NE(list.GetItemRect(i, &item), LB_ERR);
        const QPoint origin = viewport->mapTo(panel->GetWidget(), QPoint(item.left, item.top));
        const CardTextPixels text = CountCardText(shot, origin, item.Width(), item.Height(), scale);
        EXPECT_GT(text.differing, text.needed) << "card " << i << " shows no text";
    }
    EXPECT_EQ(QString::fromUtf16(panel->GetDlgItem(IDC_STATIC_RECORDLIST)->GetWindowText().GetString()).toStdString(),
              recordListHeading);
    EXPECT_EQ(QString::fromUtf16(panel->GetDlgItem(IDC_STATIC_BOXMODE)->GetWindowText().GetString()).toStdString(),
              boxModeHeading);
}
}  // namespace

TEST_F(Panel, ScreenshotEnglish)
{
    Choose(1, 0);
    FillForScreenshot(panel);
    panel->GetModeCombo().SetDisplayMode(0);
    AfxPumpMessages(50);
    const std::string path = SaveScreenshot(panel->GetWidget(), "taparo_panel_en");
    CheckPicture(panel, path, "Recording list", "Box mode");
}

TEST_F(PanelGerman, ScreenshotGerman)
{
    Choose(1, 0);
    FillForScreenshot(panel);
    panel->GetModeCombo().SetDisplayMode(0);
    AfxPumpMessages(50);
    const std::string path = SaveScreenshot(panel->GetWidget(), "taparo_panel_de");
    CheckPicture(panel, path, "Aufnahme - Liste", "Box Modus");
}

// The about box (dispatch method AboutBox) names the control and its version.
TEST(TaparoShell, TheAboutBoxNamesTheControl)
{
    EXPECT_EQ(CPluginCtrl::AboutText(), CString(u"Taparo Control\nVersion 1.0"));
}

// The plug-in module in the host, as the program runs it: the stored plan is read on the host's
// reload broadcast and the record list's cards show their channel and title.
TEST_F(Panel, TheModulesRecordListShowsTheStoredPlan)
{
    FillForScreenshot(panel);
    ASSERT_TRUE(panel->SaveRecordingInfo());
    CWnd hostParent;
    ASSERT_TRUE(hostParent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 560), nullptr, 0));
    hostParent.ShowWindow(SW_SHOW);
    ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_MODULE, hostParent.GetSafeHwnd()), 0);
    host.GetControlWnd(0)->MoveWindow(0, 0, 900, 560);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_RELOAD_CONTENT);
    AfxPumpMessages(100);
    CWnd* hosted = host.GetPanelWnd(0);
    ASSERT_NE(hosted, nullptr);
    CWnd* list = hosted->GetDlgItem(IDC_LIST_RECORDLIST);
    ASSERT_NE(list, nullptr);
    const int count = static_cast<int>(list->SendMessage(LB_GETCOUNT));
    ASSERT_EQ(count, 1);  // the dated entry; the monthly one is a template of the other store
    const std::string path = SaveScreenshot(hosted->GetWidget(), "taparo_module_panel");
    const QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    const double scale = shot.width() / static_cast<double>(hosted->GetWidget()->width());
    QWidget* viewport = static_cast<QAbstractScrollArea*>(list->GetWidget())->viewport();
    for (int i = 0; i < count; ++i) {
        CRect item;
        ASSERT_NE(list->SendMessage(LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&item)), LB_ERR);
        const QPoint origin = viewport->mapTo(hosted->GetWidget(), QPoint(item.left, item.top));
        const CardTextPixels text = CountCardText(shot, origin, item.Width(), item.Height(), scale);
        EXPECT_GT(text.differing, text.needed) << "card " << i << " shows no text";
    }
    host.ReleasePlugins();
    hostParent.DestroyWindow();
}
