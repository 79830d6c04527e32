// Taparo, Schedix and Plannex on one test host over one store: what one of them stores reaches the
// others with the reload broadcast, each ignores or takes its own broadcast as it should, and a
// dialog answer that carries no record leaves every plan alone.
#include <gtest/gtest.h>

#include <QWidget>

#include <set>

#include "Channel.h"
#include "CoreTools.h"
#include "DialogAnswers.h"
#include "FreedRecordWatch.h"
#include "GuiTestEnv.h"
#include "KitList.h"
#include "NuvPluginView.h"
#include "PlanTestStore.h"
#include "PlannexPanel.h"
#include "PluginTestHost.h"
#include "RegFile.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "Wnd.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace PlanSharedTestFile {

namespace {

constexpr double kMinute = 1.0 / 1440.0;
const COleDateTime kNow(2026, 12, 14, 18, 0, 0);

CRecordInfo Entry(LPCTSTR title, LPCTSTR channel, const COleDateTime& start, int minutes)
{
    CRecordInfo r;
    r.SetTitle(title);
    r.SetChannelName(channel);
    r.SetChannelID(CString(u"1:0:1:") + channel);
    r.SetBouquetID(u"userbouquet.favourites.tv");
    r.SetEPGID(CCoreTools::GetGUID());
    r.SetStartTime(start.m_dt);
    r.SetDuration(minutes * kMinute);
    r.SetFirstDefinition(start.m_dt);
    return r;
}

CString ItemOf(const CRecordInfo& r) { return CRecordInfo::ConcatChannelAndEPGID(r.GetChannelID(), r.GetEPGID()); }

class ThreePlugins : public ::testing::Test {
protected:
    enum { kTaparo, kSchedix, kPlannex };

    void SetUp() override
    {
        AfxUiInitialize();
        SetUILanguageForTesting(1033);
        host.BaseParamTemplate().nMergeInterval = 28;
        host.SetReceiverTime(kNow.m_dt);
        StorePlan({Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 15, 19, 0, 0), 20)}, {});
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1000, 560), nullptr, 0));
        ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_DIR "/Taparo.so", parent.GetSafeHwnd()), kTaparo);
        ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_DIR "/Schedix.so", parent.GetSafeHwnd()), kSchedix);
        ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_MODULE, parent.GetSafeHwnd()), kPlannex);
        parent.ShowWindow(SW_SHOW);
        for (int i = 0; i < host.GetPluginCount(); ++i) {
            host.GetControlWnd(i)->MoveWindow(0, 0, 1000, 560);
            ASSERT_NE(View(i), nullptr);
            ASSERT_TRUE(View(i)->LoadContent());
        }
        AfxPumpMessages(20);
        plannex = dynamic_cast<CPlannexPanel*>(host.GetPanelWnd(kPlannex));
        ASSERT_NE(plannex, nullptr);
    }
    void TearDown() override
    {
        host.ReleasePlugins();
        parent.DestroyWindow();
        SetUILanguageForTesting(0);
    }
    INuvPluginView* View(int index) const { return dynamic_cast<INuvPluginView*>(host.GetPanelWnd(index)); }
    // The entries Taparo's lists show.
    int TaparoRows() const
    {
        // A list's inner widgets lead to the list too: each list counts once.
        std::set<CBCGPListBox*> lists;
        for (QWidget* w : host.GetPanelWnd(kTaparo)->GetWidget()->findChildren<QWidget*>())
            if (auto* list = dynamic_cast<CBCGPListBox*>(CWnd::FromWidget(w))) lists.insert(list);
        int rows = 0;
        for (CBCGPListBox* list : lists) rows += list->GetCount();
        return rows;
    }
    int Requests(LPCTSTR part) const
    {
        int n = 0;
        for (const auto& r : host.GetRequests()) n += r.strText.Find(part) >= 0 ? 1 : 0;
        return n;
    }
    // Mode 3 removes the entry from the plug-in's own list: 1 only when it held it.
    int Holds(int index, const CRecordInfo& r) { return View(index)->OnContentItemChanged(ItemOf(r), 3); }

    TestRegistry registry;
    CPluginTestHost host;
    CWnd parent;
    CPlannexPanel* plannex = nullptr;
};

TEST_F(ThreePlugins, PlannexsAdditionReachesTheOthersAfterItsBroadcast)
{
    const int rowsBefore = TaparoRows();
    CRecordInfo added = Entry(u"Neu", u"ARD", COleDateTime(2026, 12, 16, 19, 0, 0), 20);
    plannex->SendMessage(WM_APPLY_RECORDINFO_INTERSECT, DlgAnswer::MakeIntersectWParam(1, 0),
                         reinterpret_cast<LPARAM>(&added));
    ASSERT_EQ(plannex->m_RecordingInfo.GetSize(), 2);
    host.ClearRequests();
    ASSERT_TRUE(plannex->SaveContent(TRUE));
    EXPECT_EQ(Requests(u"1024"), 1);
    EXPECT_EQ(plannex->m_RecordingInfo.GetSize(), 2);
    EXPECT_EQ(TaparoRows(), rowsBefore + 1);
    EXPECT_EQ(Holds(kSchedix, added), 1);
    EXPECT_EQ(Holds(kPlannex, added), 1);
}

TEST_F(ThreePlugins, AReloadBroadcastFromTheHostReachesAllThree)
{
    const int rowsBefore = TaparoRows();
    CRecordInfo other = Entry(u"Fremd", u"ARD", COleDateTime(2026, 12, 16, 21, 0, 0), 20);
    StorePlan({Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 15, 19, 0, 0), 20), other}, {});
    EXPECT_EQ(Holds(kSchedix, other), 0);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_RELOAD_CONTENT);
    EXPECT_EQ(TaparoRows(), rowsBefore + 1);
    EXPECT_EQ(Holds(kSchedix, other), 1);
    EXPECT_EQ(Holds(kPlannex, other), 1);
}

// Each plug-in saves; while its broadcast is on its way the store gains an entry nobody saved from
// memory. Who reloads on that broadcast holds the entry: the two others always, the sender only
// when it is Taparo.
TEST_F(ThreePlugins, OnlyTaparoReloadsOnItsOwnBroadcast)
{
    struct Case {
        int sender;
        bool senderReloads;
    };
    for (const Case c : {Case{kSchedix, false}, Case{kPlannex, false}, Case{kTaparo, true}}) {
        SCOPED_TRACE(c.sender);
        const CRecordInfo heute = Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 15, 19, 0, 0), 20);
        StorePlan({heute}, {});
        host.BroadcastLevel(SETBASEPARAM_LEVEL_RELOAD_CONTENT);
        const int rowsBefore = TaparoRows();
        const CRecordInfo late = Entry(u"Spaet", u"ARD", COleDateTime(2026, 12, 16, 22, 0, 0), 20);
        int broadcasts = 0;
        host.SetRequestHandler([&](const PluginHostRequest& request) {
            if (request.strText.Find(u"PluginReloadParams(1024") < 0) return;
            ++broadcasts;
            StorePlan({heute, late}, {});
        });
        ASSERT_TRUE(View(c.sender)->SaveContent(TRUE));
        host.SetRequestHandler({});
        EXPECT_EQ(broadcasts, 1);
        // Taparo holds it either way: as another's broadcast or as its own.
        EXPECT_EQ(TaparoRows(), rowsBefore + 1);
        for (int i : {kSchedix, kPlannex}) EXPECT_EQ(Holds(i, late), i != c.sender || c.senderReloads ? 1 : 0) << i;
    }
}

TEST_F(ThreePlugins, AnAnswerWithoutARecordChangesNoPlan)
{
    const int rowsBefore = TaparoRows();
    CChannel notARecord;
    host.ClearRequests();
    EXPECT_EQ(plannex->SendMessage(WM_APPLY_RECORDINFO_INTERSECT, DlgAnswer::MakeIntersectWParam(1, 0),
                                   reinterpret_cast<LPARAM>(&notARecord)),
              0);
    for (int i = 0; i < host.GetPluginCount(); ++i) EXPECT_FALSE(View(i)->IsContentChanged()) << i;
    EXPECT_EQ(Requests(u"1024"), 0);
    EXPECT_EQ(TaparoRows(), rowsBefore);
    EXPECT_EQ(ReadPlanList(u"SETTINGS\\RecordingInfo").GetSize(), 1);
}

// An appointment clicked in the calendar while the recording manager removes its entry and
// stores the plan: the reload that follows takes the appointment away before its record goes, and
// the calendar shows the stored plan.
TEST_F(ThreePlugins, ARemovalStoredElsewhereTakesTheClickedAppointmentAway)
{
    constexpr int kTaparoRecordList = 4063, kTaparoRemove = 4045;
    CBCGPPlannerManagerCtrl* planner = plannex->GetPlanner();
    ASSERT_EQ(planner->GetAppointmentCount(), 1);
    planner->SetType(CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_DAY);
    planner->SetDate(COleDateTime(2026, 12, 15, 0, 0, 0));
    planner->SetFirstHour(17);
    AfxPumpMessages(5);
    const CRect shown = planner->GetAppointmentRect(planner->GetAppointment(0), 0);
    ASSERT_FALSE(shown.IsRectEmpty());
    planner->HandleLButtonDown(shown.CenterPoint());
    ASSERT_NE(plannex->GetSelectedAppointment(), nullptr);
    CWnd* taparo = host.GetPanelWnd(kTaparo);
    auto* records = dynamic_cast<CBCGPListBox*>(taparo->GetDlgItem(kTaparoRecordList));
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(records->GetCount(), 1);
    records->SetCurSel(0);
    taparo->SendMessage(WM_COMMAND, kTaparoRemove);
    ASSERT_EQ(records->GetCount(), 0);
    {
        FreedRecordWatch watch(planner);
        ASSERT_TRUE(View(kTaparo)->SaveContent(TRUE));
        EXPECT_EQ(watch.Freed(), 1);
        EXPECT_EQ(watch.FreedWhileShown(), 0);
    }
    EXPECT_EQ(planner->GetAppointmentCount(), 0);
    EXPECT_EQ(plannex->GetSelectedAppointment(), nullptr);
    EXPECT_EQ(ReadPlanList(u"SETTINGS\\RecordingInfo").GetSize(), 0);
}

}  // namespace

}  // namespace PlanSharedTestFile
