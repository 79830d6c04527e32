// Schedix's copy of the record plan on the test host: entries from a chart bar (recording and
// Mini TV), the rules of command 4043, removal of a marked bar, the dialog answers, the store's
// saves and reloads, and the marks that follow the plan.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <array>

#include "CoreComVariant.h"
#include "CoreTools.h"
#include "DialogAnswers.h"
#include "EPGPanel.h"
#include "GuiTestEnv.h"
#include "PlanTestStore.h"
#include "PluginTestHost.h"
#include "RegFile.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "Wnd.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace SchedixPlanTestFile {

namespace {

// COleDateTime counts in days, so a duration in minutes has to be scaled: 90 minutes become 90 /
// 1440 = 0.0625.
constexpr double kMinute = 1.0 / 1440.0;
// A fixed Monday evening that SetUp hands to the host as the receiver time. The dates in the tests
// are chosen around it, so moving it shifts which events are too close and which weekly copies
// fall into the plan.
const COleDateTime kNow(2026, 12, 14, 18, 0, 0);

// Builds a one-off plan entry on the same channel that SelectBar uses. Lookups go by channel ID
// and event ID together, so a bar finds its entry only while both helpers name the same channel.
CRecordInfo Entry(LPCTSTR title, LPCTSTR epgID, const COleDateTime& start, int minutes)
{
    CRecordInfo r;
    r.SetTitle(title);
    r.SetChannelName(u"Das Erste HD");
    r.SetChannelID(u"1:0:19:283D:3FB:1:C00000:0:0:0:");
    r.SetBouquetID(u"userbouquet.favourites.tv");
    r.SetEPGID(epgID);
    r.SetStartTime(start.m_dt);
    r.SetDuration(minutes * kMinute);
    r.SetFirstDefinition(start.m_dt);
    return r;
}

// Records what a command handler does to its state. The value stays -1 when Enable is never
// called, so an unhandled command fails a comparison with 0 as well as one with 1.
struct StateUI : CCmdUI {
    int enabled = -1;
    void Enable(BOOL on) override
    {
        enabled = on ? 1 : 0;
        CCmdUI::Enable(on);
    }
};

class SchedixPlan : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        // The language is pinned because one test compares the exact English wording of a message.
        SetUILanguageForTesting(1033);
        tagBASEPARAM& block = host.BaseParamTemplate();
        // The weekly tests rely on this span: from 14 December, 14 days reach the Sundays 20 and
        // 27 December, so a weekly template yields two dated copies.
        block.nMergeInterval = 14;
        block.bReceiverOnline = TRUE;
        // The first test expects this same value as the record format of a TV entry.
        block.nDefaultOutputStream = 0x01;
        host.SetReceiverAwake(TRUE);
        host.SetReceiverTime(kNow.m_dt);
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 500), nullptr, 0));
        ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_MODULE, parent.GetSafeHwnd()), 0);
        parent.ShowWindow(SW_SHOW);
        host.GetControlWnd(0)->MoveWindow(0, 0, 900, 500);
        // Lets the messages from showing and resizing the windows run before the panel is used.
        AfxPumpMessages(10);
        panel = dynamic_cast<CEPGPanel*>(host.GetPanelWnd(0));
        ASSERT_NE(panel, nullptr);
        // The array starts as null, is filled by the helper and stays the fixture's to free, which
        // happens once Execute has returned.
        SAFEARRAY* sa = nullptr;
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(1)));
        host.Execute(0, ActivateView, &sa);
        CCoreTools::DestroySafeArray(&sa);
    }
    void TearDown() override
    {
        // The chart holds a bare pointer to the fixture's own bar. It is cleared first, because
        // Chart() goes through the panel and can't be used once the plug-ins are released.
        Chart()->m_pSelectedItem = nullptr;
        host.ReleasePlugins();
        parent.DestroyWindow();
        SetUILanguageForTesting(0);
    }
    CEPGGanttChart* Chart() const { return panel->GetGanttView()->GetChart(); }
    // The chart's selected bar: an event of the fixture channel.
    void SelectBar(LPCTSTR epgID, const COleDateTime& start, int minutes, LPCTSTR title = u"Tatort")
    {
        bar.SetHierarchyLevel(CEPGGanttItem::LevelBar);
        bar.m_BouquetID = u"userbouquet.favourites.tv";
        bar.m_ChannelID = u"1:0:19:283D:3FB:1:C00000:0:0:0:";
        bar.m_ChannelName = u"Das Erste HD";
        bar.m_EPGEventID = epgID;
        bar.m_DisplayText = title;
        // The end is derived from the start: 20:15 plus 90 minutes gives 21:45.
        bar.SetInterval(start, COleDateTime(start.m_dt + minutes * kMinute));
        // The mark is a snapshot taken from the chart's own list at this moment. After the plan
        // changes, the bar must be selected again to carry the current mark.
        bar.m_nRecordMark = Chart()->m_RecordList.FindRecordInfo(bar.m_ChannelID, epgID) ? 1 : 0;
        Chart()->m_pSelectedItem = &bar;
    }
    // Returns 1 for enabled, 0 for disabled and -1 when no handler set the state.
    int Update(UINT id)
    {
        StateUI ui;
        host.UpdateCommand(id, ui);
        return ui.enabled;
    }
    // Counts the requests that contain the given text, each at most once. Requests pile up in the
    // host, so a test that expects an exact number calls ClearRequests first.
    int Requests(LPCTSTR part) const
    {
        int n = 0;
        for (const auto& r : host.GetRequests()) n += r.strText.Find(part) >= 0 ? 1 : 0;
        return n;
    }

    // Members are destroyed in reverse order, so the registry, declared first, outlives the host
    // and the windows that are used on top of it.
    TestRegistry registry;
    CPluginTestHost host;
    CWnd parent;
    CEPGPanel* panel = nullptr;
    CEPGGanttItem bar;
};

using PlanRules = SchedixPlan;
using PlanStore = SchedixPlan;

}  // namespace

TEST_F(PlanRules, ATvEventTakesTheDefaultsAudioAndTheConstructorsCorrectionsMiniTvTheDefaultsCorrections)
{
    // The defaults get values that differ from a new entry's, so the checks below can tell where
    // each field came from: the TV entry takes audio 3 but corrections 0 and 0, the Mini TV entry
    // takes -7 and 12 but audio 1.
    CRecordInfo defaults;
    defaults.SetAudioRecord(3);
    defaults.SetKorrekturStart(-7);
    defaults.SetKorrekturEnd(12);
    defaults.SetBlockBuster(2);
    StorePlan({}, {}, defaults);
    ASSERT_TRUE(panel->LoadContent());
    SelectBar(u"E1", COleDateTime(2026, 12, 15, 20, 15, 0), 90);
    ASSERT_EQ(Update(ID_ADD_EPG_TO_RECORDLIST), 1);
    host.SendCommand(ID_ADD_EPG_TO_RECORDLIST);
    // This event lies a day later, so it doesn't overlap the first one; an overlap would raise a
    // question instead of adding the entry.
    SelectBar(u"E2", COleDateTime(2026, 12, 16, 20, 15, 0), 90, u"Brennpunkt");
    host.SendCommand(ID_REMEMBER_EPG_FOR_MINITV);
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 2);
    const CRecordInfo* tv = panel->m_RecordingInfo.FindRecordInfo(u"1:0:19:283D:3FB:1:C00000:0:0:0:", u"E1");
    const CRecordInfo* mini = panel->m_RecordingInfo.FindRecordInfo(u"1:0:19:283D:3FB:1:C00000:0:0:0:", u"E2");
    ASSERT_TRUE(tv && mini);
    EXPECT_EQ(tv->GetAudioRecord(), 3);
    EXPECT_EQ(tv->GetKorrekturStart(), 0);
    EXPECT_EQ(tv->GetKorrekturEnd(), 0);
    EXPECT_EQ(tv->GetBlockBuster(), 0);
    EXPECT_EQ(static_cast<int>(tv->GetRecordFormat()), 0x01);
    EXPECT_EQ(tv->GetTitel(), CString(u"Tatort"));
    EXPECT_EQ(mini->GetAudioRecord(), 1);
    EXPECT_EQ(static_cast<int>(mini->GetRecordFormat()), 0x02);
    EXPECT_EQ(mini->GetKorrekturStart(), -7);
    EXPECT_EQ(mini->GetKorrekturEnd(), 12);
    EXPECT_EQ(mini->GetBlockBuster(), 2);
    EXPECT_TRUE(panel->IsContentChanged());
    // The chart's marks follow the plan.
    EXPECT_TRUE(Chart()->m_RecordList.FindRecordInfo(u"1:0:19:283D:3FB:1:C00000:0:0:0:", u"E2"));
}

TEST_F(PlanRules, NoDoubleAddAndNothingWithinAMinuteOfTheReceiverTime)
{
    StorePlan({}, {});
    ASSERT_TRUE(panel->LoadContent());
    // The limit itself is still too close: 60 seconds ahead is off, 61 is on.
    struct Case {
        double secondsAhead;
        int enabled;
    } cases[] = {{30, 0}, {60, 0}, {61, 1}, {300, 1}};
    for (const Case& c : cases) {
        SelectBar(u"E9", COleDateTime(kNow.m_dt + c.secondsAhead / 86400.0), 30);
        EXPECT_EQ(Update(ID_ADD_EPG_TO_RECORDLIST), c.enabled) << c.secondsAhead;
    }
    SelectBar(u"E1", COleDateTime(2026, 12, 15, 20, 15, 0), 90);
    host.SendCommand(ID_ADD_EPG_TO_RECORDLIST);
    // Selecting the event again refreshes the bar's mark, which was taken before the entry
    // existed.
    SelectBar(u"E1", COleDateTime(2026, 12, 15, 20, 15, 0), 90);
    EXPECT_EQ(Update(ID_ADD_EPG_TO_RECORDLIST), 0);
    // An overlapping event asks first and changes nothing.
    SelectBar(u"E3", COleDateTime(2026, 12, 15, 21, 0, 0), 30);
    // The event runs from 21:00 to 21:30, inside the planned 20:15 to 21:45, so the plan must
    // still hold one entry when the command returns.
    host.SendCommand(ID_ADD_EPG_TO_RECORDLIST);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    AfxPumpMessages(5);
}

// Removing a marked bar takes its template along, a pending entry too (unlike the recording
// manager); an entry being recorded stays: the command is off for it, and one that arrives anyway
// tells the user why.
TEST_F(PlanRules, RemovingAMarkedBarTakesItsTemplateAndAPendingEntryButNotARunningOne)
{
    const CString channel(u"1:0:19:283D:3FB:1:C00000:0:0:0:");
    CRecordInfo weekly = Entry(u"Tatort", u"W1", COleDateTime(2026, 12, 6, 20, 15, 0), 90);
    weekly.SetPeriod(CRecordInfo::periodWeekly);
    std::vector<std::string> told;
    // A modal box would block SendCommand for good. This timer fires inside the box's own event
    // loop, keeps its text and closes it. It is declared after the list its lambda refers to, so
    // it is destroyed first.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&told] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            QString text;
            for (QLabel* l : box->findChildren<QLabel*>()) text += l->text();
            told.push_back(text.toStdString());
            box->close();
        }
    });
    closer.start(50);
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "being recorded" : "pending");
        told.clear();
        StorePlan({Entry(u"Heute", u"E5", COleDateTime(2026, 12, 15, 19, 0, 0), 20)}, {weekly});
        ASSERT_TRUE(panel->LoadContent());
        // Clears the flag so that the later checks see only what the remove command did.
        panel->ResetContentChanged();
        ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 3);  // two Sundays in 14 days
        SelectBar(u"W1", COleDateTime(2026, 12, 20, 20, 15, 0), 90);
        EXPECT_EQ(Update(ID_REMOVE_RECORD), 1);
        CRecordInfo* dated = panel->m_RecordingInfo.FindRecordInfo(channel, u"W1");
        ASSERT_NE(dated, nullptr);
        // The entry is changed in place in the panel's plan, so the next Update must already react
        // to it.
        if (running) dated->SetIsRecording(TRUE);
        else dated->SetChannelChanged(TRUE);
        EXPECT_EQ(Update(ID_REMOVE_RECORD), running ? 0 : 1);
        // Sent in both passes, even with the command off, to reach the handler's own check for a
        // running recording.
        host.SendCommand(ID_REMOVE_RECORD);
        if (running) {
            EXPECT_EQ(panel->m_RecordingInfoPeriodicals.GetSize(), 1);
            EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 3);
            EXPECT_FALSE(panel->IsContentChanged());
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0], "A running recording cannot be removed.");
        } else {
            EXPECT_EQ(panel->m_RecordingInfoPeriodicals.GetSize(), 0);
            // The template and both of its dated copies are gone, which takes the plan from three
            // entries to the unrelated one.
            ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
            EXPECT_FALSE(Chart()->m_RecordList.FindRecordInfo(channel, u"W1"));
            EXPECT_TRUE(panel->IsContentChanged());
            EXPECT_TRUE(told.empty());
        }
    }
    closer.stop();
}

TEST_F(PlanRules, AnswersWithoutARecordChangeNothingAndAMovedEditIsMatchedById)
{
    StorePlan({Entry(u"Heute", u"E5", COleDateTime(2026, 12, 15, 19, 0, 0), 20)}, {});
    ASSERT_TRUE(panel->LoadContent());
    // The message passes a bare pointer, so the panel has to find out by itself that this object
    // is no record. It must answer 0 and leave the plan alone.
    CChannel notARecord;
    EXPECT_EQ(panel->SendMessage(WM_APPLY_RECORDINFO_INTERSECT, DlgAnswer::MakeIntersectWParam(1, 0),
                                 reinterpret_cast<LPARAM>(&notARecord)),
              0);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    EXPECT_FALSE(panel->IsContentChanged());
    // The answer is a pair: the edited entry first, then the settings that end up in
    // m_LastRecordingInfo.
    std::array<CRecordInfo, 2> answer{*panel->m_RecordingInfo.GetAt(0), CRecordInfo()};
    // Only the start moves, from 19:00 to 19:04. Channel and event ID stay the same, so the entry
    // is updated rather than added a second time.
    answer[0].SetStartTime(COleDateTime(2026, 12, 15, 19, 4, 0).m_dt);
    answer[1].SetKorrekturEnd(9);
    panel->SendMessage(WM_RECORDPROPERTIES_CHANGED, 0, reinterpret_cast<LPARAM>(answer.data()));
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    // The tolerance is in days, about 9 milliseconds, far below the four minutes being tested.
    EXPECT_NEAR(panel->m_RecordingInfo.GetAt(0)->GetStartTime(), COleDateTime(2026, 12, 15, 19, 4, 0).m_dt, 1e-7);
    EXPECT_EQ(panel->m_LastRecordingInfo.GetKorrekturEnd(), 9);
    // A finished recording's item takes its entry out.
    const CString item = CRecordInfo::ConcatChannelAndEPGID(u"1:0:19:283D:3FB:1:C00000:0:0:0:", u"E5");
    EXPECT_EQ(panel->OnContentItemChanged(item, 3), 1);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
}

TEST_F(PlanRules, AManualRecordingSoonMakesTheHostPending)
{
    StorePlan({}, {});
    ASSERT_TRUE(panel->LoadContent());
    CEPGGanttGrid* grid = panel->GetGanttView()->GetGrid();
    CEPGGanttItem row;
    row.SetHierarchyLevel(CEPGGanttItem::LevelChannel);
    row.m_Channel.SetID(u"1:0:19:283D:3FB:1:C00000:0:0:0:");
    row.m_Channel.SetBouquetID(u"userbouquet.favourites.tv");
    row.m_Channel.SetName(u"Das Erste HD");
    // The manual answer names no channel; the grid's current row supplies it. The row is a local
    // object, so the pointer is reset before the first assertion that could leave the test.
    grid->m_pCurrentItem = &row;
    // Starts 30 seconds from now, a lead at which the add command for a bar is off, yet the manual
    // entry is accepted.
    tagRECORDINFOMANUAL answer{COleDateTime(kNow.m_dt + 30.0 / 86400.0).m_dt, 30 * kMinute, u"Kurz"};
    host.ClearRequests();
    EXPECT_EQ(
        panel->SendMessage(WM_RECORD_INFO_MANUAL_APPLY, DlgAnswer::ManualApply, reinterpret_cast<LPARAM>(&answer)), 1);
    grid->m_pCurrentItem = nullptr;
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    EXPECT_TRUE(panel->m_RecordingInfo.GetAt(0)->IsUserDefined());
    EXPECT_EQ(Requests(u"SetRecordingIsPending(1"), 1);
}

TEST_F(PlanStore, LevelsSixteenAndTwoHundredFiftySixSaveOnlyEdits)
{
    StorePlan({Entry(u"Heute", u"E5", COleDateTime(2026, 12, 15, 19, 0, 0), 20)}, {});
    ASSERT_TRUE(panel->LoadContent());
    // Another plug-in stores its plan; Schedix has no edits and must not write over it.
    StorePlan({Entry(u"Heute", u"E5", COleDateTime(2026, 12, 15, 19, 0, 0), 20),
               Entry(u"Sport", u"E6", COleDateTime(2026, 12, 15, 21, 0, 0), 20)},
              {});
    host.BroadcastLevel(SETBASEPARAM_LEVEL_RESET);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND);
    // The panel still holds one entry and the store two, so a count of one here would mean the
    // panel had written its old plan.
    EXPECT_EQ(ReadPlanList(u"SETTINGS\\RecordingInfo").GetSize(), 2);
    // Waking up makes the panel read the store again, which brings in the second entry that is
    // removed below.
    host.BroadcastLevel(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP);
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 2);
    // With an edit the level stores it.
    SelectBar(u"E6", COleDateTime(2026, 12, 15, 21, 0, 0), 20);
    host.SendCommand(ID_REMOVE_RECORD);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_RESET);
    EXPECT_EQ(ReadPlanList(u"SETTINGS\\RecordingInfo").GetSize(), 1);
    EXPECT_FALSE(panel->IsContentChanged());
}

TEST_F(PlanStore, ItsOwnBroadcastIsIgnoredAFailedSaveKeepsTheEditsAndMarks)
{
    CRecordInfo weekly = Entry(u"Tatort", u"W1", COleDateTime(2026, 12, 6, 20, 15, 0), 90);
    weekly.SetPeriod(CRecordInfo::periodWeekly);
    StorePlan({Entry(u"Heute", u"E5", COleDateTime(2026, 12, 15, 19, 0, 0), 20)}, {weekly});
    ASSERT_TRUE(panel->LoadContent());
    SelectBar(u"E7", COleDateTime(2026, 12, 16, 19, 0, 0), 20);
    host.SendCommand(ID_ADD_EPG_TO_RECORDLIST);
    // Two single entries plus the two dated copies of the weekly template.
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 4);
    host.ClearRequests();
    ASSERT_TRUE(panel->SaveContent(TRUE));
    EXPECT_EQ(Requests(u"1024"), 1);
    EXPECT_FALSE(panel->IsContentChanged());
    // Only the two single entries are stored in this list; the dated copies stay in the panel,
    // which still counts four after its own broadcast.
    EXPECT_EQ(ReadPlanList(u"SETTINGS\\RecordingInfo").GetSize(), 2);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 4);
    // Now the store refuses: the edit, its flag and the dated copies' marks stay; no broadcast.
    SelectBar(u"E5", COleDateTime(2026, 12, 15, 19, 0, 0), 20);
    host.SendCommand(ID_REMOVE_RECORD);
    // From here on the save fails, so the removal above exists only in the panel: three entries
    // there, with the changed flag still set.
    CRegFile::MarkUnreadable(u"SETTINGS\\RecordingInfo");
    host.ClearRequests();
    EXPECT_FALSE(panel->SaveContent(TRUE));
    EXPECT_EQ(Requests(u"1024"), 0);
    EXPECT_TRUE(panel->IsContentChanged());
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 3);
    EXPECT_TRUE(Chart()->m_RecordList.FindRecordInfo(u"1:0:19:283D:3FB:1:C00000:0:0:0:", u"W1"));
}

}  // namespace SchedixPlanTestFile
