// The guide, the recording manager and the calendar loaded together on the test host over one
// store, the recording manager's scheduler stepping against the receiver simulator, and the
// level broadcasts carried between them as the program carries them: a pending entry removed in
// the guide is cancelled everywhere, a running one is known to the guide and stays, and an entry
// whose slot passed while nobody ran it survives edits in the guide and the calendar and a
// restart of all three.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <unistd.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BouquetArray.h"
#include "CBGPopupWindow.h"
#include "CDlgRecordIntersection.h"
#include "CoreTools.h"
#include "DialogAnswers.h"
#include "EPGPanel.h"
#include "GuiTestEnv.h"
#include "NHttpReader.h"
#include "NuvPanelExecute.h"
#include "PlanTestStore.h"
#include "PluginTestHost.h"
#include "ReceiverSim.h"
#include "RecordPlanStore.h"
#include "RegFile.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "Trace.h"
#include "Wnd.h"

namespace {

constexpr double kCrossViewSecond = 1.0 / 86400.0;
const COleDateTime kCrossViewNow(2026, 12, 14, 18, 0, 0);
// Two channels of the simulator's favourites.
const LPCTSTR kCrossViewChannelOne = u"1:0:19:2B66:3F3:1:C00000:0:0:0:";
const LPCTSTR kCrossViewChannelTwo = u"1:0:1:2B67:3F3:1:C00000:0:0:0:";

CRecordInfo CrossViewEntry(LPCTSTR title, LPCTSTR channelID, LPCTSTR channelName, double start, int minutes)
{
    CRecordInfo r;
    r.SetTitle(title);
    r.SetChannelName(channelName);
    r.SetChannelID(channelID);
    r.SetBouquetID(u"1:7:1:0:0:0:0:0:0:0:FROM BOUQUET \"userbouquet.favourites.tv\" ORDER BY bouquet");
    r.SetEPGID(CCoreTools::GetGUID());
    r.SetStartTime(start);
    r.SetDuration(minutes / 1440.0);
    r.SetFirstDefinition(start);
    r.SetRecordFormat(static_cast<tag_rec_outstream>(0x01));
    r.SetBoxDisplayMode(DisplayModeTV);
    return r;
}

bool CrossViewStored(const CRecordInfo& r)
{
    CRecordInfoArray stored = ReadPlanList(RecordPlanStore::szRecordingInfo);
    for (int i = 0; i < stored.GetSize(); ++i)
        if (stored.GetAt(i) && stored.GetAt(i)->GetID() == r.GetID()) return true;
    return false;
}

class SchedixCrossView : public ::testing::Test {
protected:
    // The guide first: the commands the three share reach it before the others.
    enum { kSchedix, kTaparo, kPlannex };

    void SetUp() override
    {
        AfxUiInitialize();
        SetUILanguageForTesting(1033);
        tagBASEPARAM& t = host.BaseParamTemplate();
        t.nMergeInterval = 14;
        t.nDefaultOutputStream = 0x01;
        t.dwChannelSwitchWaitTime = 0;
        t.nPopupAnimationType = 0;
        host.SetReceiverTime(kCrossViewNow.m_dt);
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1000, 560), nullptr, 0));
        parent.ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        if (schedix) schedix->GetGanttView()->GetChart()->m_pSelectedItem = nullptr;
        host.ReleasePlugins();
        parent.DestroyWindow();
        if (sim) sim->Stop();
        CNHttpReader::Reset();
        SetUILanguageForTesting(0);
    }
    // The receiver answers from now on (the recording manager's scheduler runs once loaded).
    void ConnectReceiver()
    {
        sim = std::make_unique<ReceiverSim>(ReceiverSim::Family::Enigma2);
        ASSERT_TRUE(sim->Start()) << sim->LastError();
        ASSERT_TRUE(host.ConnectReceiver(sim->Port()));
        host.SetReceiverAwake(TRUE);
    }
    // Loads the three plug-ins, each reading the store, as the program does at its start.
    void StartAll()
    {
        schedix = nullptr;
        ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_MODULE, parent.GetSafeHwnd()), kSchedix);
        ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_DIR "/Taparo.so", parent.GetSafeHwnd()), kTaparo);
        ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_DIR "/Plannex.so", parent.GetSafeHwnd()), kPlannex);
        for (int i = 0; i < host.GetPluginCount(); ++i) {
            host.GetControlWnd(i)->MoveWindow(0, 0, 1000, 560);
            ASSERT_NE(View(i), nullptr);
            ASSERT_TRUE(View(i)->LoadContent());
        }
        // With a receiver the program raises the high level once it has it: the panels take its
        // TV/radio mode.
        if (sim) host.BroadcastLevel(SETBASEPARAM_LEVEL_HIGH);
        AfxPumpMessages(10);
        schedix = dynamic_cast<CEPGPanel*>(host.GetPanelWnd(kSchedix));
        ASSERT_NE(schedix, nullptr);
        host.ActivateView(kSchedix, TRUE);
    }
    INuvPluginView* View(int index) const { return dynamic_cast<INuvPluginView*>(host.GetPanelWnd(index)); }
    // The chart's selected bar: the entry's event.
    void SelectBar(const CRecordInfo& r)
    {
        CEPGGanttChart* chart = schedix->GetGanttView()->GetChart();
        bar.SetHierarchyLevel(CEPGGanttItem::LevelBar);
        bar.m_BouquetID = r.GetBouquetID();
        bar.m_ChannelID = r.GetChannelID();
        bar.m_ChannelName = r.GetChannelName();
        bar.m_EPGEventID = r.GetEPGID();
        bar.m_DisplayText = r.GetTitel();
        bar.SetInterval(COleDateTime(r.GetStartTime()), COleDateTime(r.GetStartTime() + r.GetDuration()));
        bar.m_nRecordMark = chart->m_RecordList.FindRecordInfo(r.GetChannelID(), r.GetEPGID()) ? 1 : 0;
        chart->m_pSelectedItem = &bar;
    }
    int GuideState(UINT id) { return host.CommandState(id); }
    bool HostSaid(LPCTSTR part) const { return HostCount(part) > 0; }
    int HostCount(LPCTSTR part) const
    {
        int n = 0;
        for (const auto& r : host.GetRequests()) n += r.strText.Find(part) >= 0 ? 1 : 0;
        return n;
    }
    // The scheduler's wake-up stage at `date`: it tells the host the receiver is awake.
    bool WakeUpAt(double date)
    {
        const int before = HostCount(u"SetReceiverWakedUp");
        ClockAt(date);
        return GuiPumpUntil([&] { return HostCount(u"SetReceiverWakedUp") > before; });
    }
    bool SimSaw(const std::string& a, const std::string& b) const
    {
        for (const std::string& r : sim->Requests())
            if (r.find(a) != std::string::npos && r.find(b) != std::string::npos) return true;
        return false;
    }
    // The channel ID the plug-ins last gave the host (its display item 16).
    CString LastChannelGiven() const
    {
        CString last;
        for (const auto& r : host.GetRequests())
            if (r.strText.Find(u"PluginEnableDisplayItem(16,") == 0) last = r.strText;
        return last;
    }
    // The receiver's clock moves on; the scheduler steps once in that second.
    void ClockAt(double date) { host.SetReceiverTime(date); }
    // Mode 3 takes the entry out of the plug-in's own list: 1 only when it held it.
    int Holds(int index, const CRecordInfo& r)
    {
        return View(index)->OnContentItemChanged(CRecordInfo::ConcatChannelAndEPGID(r.GetChannelID(), r.GetEPGID()), 3);
    }
    // A dialog answer that adds a record (the overlap box's "add anyway"), as an edit of a view.
    void AddByAnswer(int index, CRecordInfo& r)
    {
        host.GetPanelWnd(index)->SendMessage(WM_APPLY_RECORDINFO_INTERSECT, DlgAnswer::MakeIntersectWParam(1, 0),
                                             reinterpret_cast<LPARAM>(&r));
    }

    // The overlap dialog that is open, or NULL.
    CDlgRecordIntersection* OverlapDialog() const
    {
        CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
        return popup ? dynamic_cast<CDlgRecordIntersection*>(popup->GetPopupDlg()) : nullptr;
    }
    // The texts the dialog shows: the candidate, then what it overlaps.
    std::vector<QString> OverlapTexts() const
    {
        std::vector<QString> texts;
        CDlgRecordIntersection* dlg = OverlapDialog();
        for (const char* name : {"candidate", "other1", "other2"}) {
            QLabel* label =
                dlg && dlg->GetWidget() ? dlg->GetWidget()->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
            texts.push_back(label ? label->text() : QString());
        }
        return texts;
    }
    // The user discards what the dialog asks about.
    void DiscardOverlap()
    {
        if (CDlgRecordIntersection* dlg = OverlapDialog()) dlg->SendMessage(WM_COMMAND, IDCANCEL);
        ASSERT_TRUE(GuiPumpUntil([&] { return OverlapDialog() == nullptr; }));
        AfxPumpMessages(10);
    }
    // An action the host's exit and view switch ask a plug-in, as the host asks it: its answer.
    int Ask(int index, enumPLUGINACTION action, int input = -1)
    {
        SAFEARRAY* sa = nullptr;
        if (input >= 0) NuvPanel::AppendInt(&sa, input);
        int answer = -1;
        if (host.Execute(index, action, &sa) && sa) NuvPanel::InputInt(&sa, input >= 0 ? 1 : 0, answer);
        CCoreTools::DestroySafeArray(&sa);
        return answer;
    }
    // The properties dialog's answer: the entry as edited, and the defaults record.
    void EditByAnswer(int index, const CRecordInfo& edited)
    {
        CRecordInfo answer[2] = {edited, CRecordInfo()};
        host.GetPanelWnd(index)->SendMessage(WM_RECORDPROPERTIES_CHANGED, 0, reinterpret_cast<LPARAM>(answer));
    }
    const CRecordInfo* InGuide(const CRecordInfo& r)
    {
        return schedix->m_RecordingInfo.FindRecordInfo(r.GetChannelID(), r.GetEPGID());
    }

    TestRegistry registry;
    CPluginTestHost host;
    std::unique_ptr<ReceiverSim> sim;
    CWnd parent;
    CEPGPanel* schedix = nullptr;
    CEPGGanttItem bar;
};

// The dated entries as a writer of record version 7 stored them (no ID yet), with its bytes:
// the list header, then per entry the version and the 26 items that version carries.
void StoreVersion7Plan(std::initializer_list<CRecordInfo> entries)
{
    CRegFile file;
    ASSERT_TRUE(file.Open(RecordPlanStore::szRecordingInfo, CRegFile::modeWriteReg, nullptr));
    CArchiveExt ar(&file, CArchive::store, 4096, nullptr);
    ar << 1 << static_cast<int>(BoxTypeEnigma2) << static_cast<int>(entries.size());
    for (const CRecordInfo& r : entries) {
        const COleDateTime start(r.GetStartTime()), first(r.GetFirstDefinition());
        const COleDateTimeSpan duration(r.GetDuration());
        ar << 7;
        ar << r.GetBouquetID() << r.GetChannelID() << r.GetChannelName() << r.GetEPGID() << r.GetTitel();
        ar << start << duration;
        ar << r.GetAudioRecord() << r.GetKorrekturStart() << r.GetKorrekturEnd() << r.GetBlockBuster();
        ar << r.GetShutdownBox() << r.GetShutdownPC() << static_cast<int>(r.GetRecordFormat())
           << static_cast<int>(r.GetBoxDisplayMode());
        ar << static_cast<int>(r.GetPeriod()) << first << static_cast<int>(r.GetDaysOfWeek());
        ar << 0 << 0 << 0 << 0;  // run-time state
        ar << r.GetDescription() << 0 << 1;
        ar << r.GetSatIdx();
    }
    ar.Close();
    ASSERT_TRUE(file.Commit());
}

}  // namespace

// Once the user kept an overlapping pair, an addition or edit in any view is tested for its own
// overlaps: one that overlaps nothing goes in without a question, and the question about one that
// does names what it overlaps, not the kept pair.
TEST_F(SchedixCrossView, AKeptOverlapIsNotWhatLaterAdditionsAreAskedAbout)
{
    const double soon = kCrossViewNow.m_dt + 1;
    const double minute = 1.0 / 1440.0;
    const CRecordInfo talk = CrossViewEntry(u"Talk", kCrossViewChannelOne, u"Kanal Eins HD", soon, 60);
    const CRecordInfo music = CrossViewEntry(u"Musikzeit", kCrossViewChannelTwo, u"Kanal Zwei", soon + 45 * minute, 50);
    StorePlan({talk, music}, {});
    StartAll();

    const CRecordInfo apart = CrossViewEntry(u"Near3", kCrossViewChannelOne, u"Kanal Eins HD", soon - 0.2, 3);
    SelectBar(apart);
    ASSERT_EQ(host.SendCommand(ID_ADD_EPG_TO_RECORDLIST), kSchedix);
    EXPECT_EQ(OverlapDialog(), nullptr);
    EXPECT_NE(InGuide(apart), nullptr);
    EXPECT_TRUE(schedix->IsContentChanged());

    const CRecordInfo late = CrossViewEntry(u"Spaet", kCrossViewChannelOne, u"Kanal Eins HD", soon + 90 * minute, 20);
    SelectBar(late);
    host.SendCommand(ID_ADD_EPG_TO_RECORDLIST);
    ASSERT_NE(OverlapDialog(), nullptr);
    std::vector<QString> texts = OverlapTexts();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("Spaet")));
    EXPECT_TRUE(texts[1].contains(QStringLiteral("Musikzeit")));
    EXPECT_TRUE(texts[2].isEmpty());
    for (const QString& t : texts) EXPECT_FALSE(t.contains(QStringLiteral("Talk"))) << t.toStdString();
    DiscardOverlap();
    EXPECT_EQ(InGuide(late), nullptr);
    ASSERT_TRUE(schedix->SaveContent(TRUE));

    // The recording manager and the calendar edit the stored entry: kept apart, no question; moved
    // onto the kept pair, the question names both entries of it.
    CRecordInfo stored;
    for (int i = 0; i < schedix->m_RecordingInfo.GetSize(); ++i)
        if (schedix->m_RecordingInfo.GetAt(i)->GetEPGID() == apart.GetEPGID())
            stored = *schedix->m_RecordingInfo.GetAt(i);
    ASSERT_FALSE(stored.IsInvalid());
    for (const int view : {int(kTaparo), int(kPlannex)}) {
        SCOPED_TRACE(view == kTaparo ? "recording manager" : "calendar");
        CRecordInfo renamed(stored);
        renamed.SetTitle(u"Near4");
        EditByAnswer(view, renamed);
        EXPECT_EQ(OverlapDialog(), nullptr);
        EXPECT_TRUE(View(view)->IsContentChanged());

        CRecordInfo moved(renamed);
        moved.SetStartTime(soon + 50 * minute);
        EditByAnswer(view, moved);
        ASSERT_NE(OverlapDialog(), nullptr);
        texts = OverlapTexts();
        EXPECT_TRUE(texts[0].contains(QStringLiteral("Near4")));
        EXPECT_TRUE(texts[1].contains(QStringLiteral("Talk")));
        EXPECT_TRUE(texts[2].contains(QStringLiteral("Musikzeit")));
        DiscardOverlap();
    }
}

// A plan an older program stored (record version 7, no IDs): every view and every load knows an
// entry by one ID, so a removal in the guide holds through the calendar's save and is stored.
TEST_F(SchedixCrossView, AnOldPlansEntriesKeepOneIdentityAcrossViewsAndLoads)
{
    const double soon = kCrossViewNow.m_dt + 1;
    const CRecordInfo gone = CrossViewEntry(u"Alt", kCrossViewChannelOne, u"Kanal Eins HD", soon, 30);
    const CRecordInfo stays = CrossViewEntry(u"Bleibt", kCrossViewChannelTwo, u"Kanal Zwei", soon + 0.1, 30);
    StorePlan({}, {});
    StoreVersion7Plan({gone, stays});
    CRecordInfoArray once = ReadPlanList(RecordPlanStore::szRecordingInfo);
    CRecordInfoArray twice = ReadPlanList(RecordPlanStore::szRecordingInfo);
    ASSERT_EQ(once.GetSize(), 2);
    ASSERT_EQ(twice.GetSize(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(once.GetAt(i)->GetID(), twice.GetAt(i)->GetID());
    EXPECT_NE(once.GetAt(0)->GetID(), once.GetAt(1)->GetID());
    StartAll();
    ASSERT_NE(InGuide(gone), nullptr);
    EXPECT_EQ(InGuide(gone)->GetID(), once.GetAt(0)->GetID());

    SelectBar(gone);
    ASSERT_EQ(host.SendCommand(ID_REMOVE_RECORD), kSchedix);
    ASSERT_EQ(InGuide(gone), nullptr);
    CRecordInfo fromCalendar = CrossViewEntry(u"Kalender", kCrossViewChannelTwo, u"Kanal Zwei", soon + 0.5, 30);
    AddByAnswer(kPlannex, fromCalendar);
    ASSERT_TRUE(View(kPlannex)->SaveContent(TRUE));
    EXPECT_EQ(InGuide(gone), nullptr);
    EXPECT_TRUE(schedix->IsContentChanged());
    ASSERT_TRUE(schedix->SaveContent(TRUE));

    CRecordInfoArray stored = ReadPlanList(RecordPlanStore::szRecordingInfo);
    EXPECT_EQ(stored.FindRecordInfo(gone.GetChannelID(), gone.GetEPGID()), nullptr);
    const CRecordInfo* kept = stored.FindRecordInfo(stays.GetChannelID(), stays.GetEPGID());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetID(), once.GetAt(1)->GetID());
    EXPECT_NE(stored.FindRecordInfo(fromCalendar.GetChannelID(), fromCalendar.GetEPGID()), nullptr);
    EXPECT_EQ(stored.GetSize(), 2);
}

// The guide and the calendar each add the same recording without saving (the same EPG event, or
// a manual entry of the same channel, start and length): both saves store it once.
TEST_F(SchedixCrossView, TheSameRecordingAddedInTwoViewsIsStoredOnce)
{
    const double soon = kCrossViewNow.m_dt + 1;
    for (const bool sameEvent : {true, false}) {
        SCOPED_TRACE(sameEvent ? "same EPG event" : "same channel, start and length");
        StorePlan({}, {});
        StartAll();
        const CRecordInfo event = CrossViewEntry(u"Doppelt", kCrossViewChannelOne, u"Kanal Eins HD", soon, 45);
        SelectBar(event);
        ASSERT_EQ(host.SendCommand(ID_ADD_EPG_TO_RECORDLIST), kSchedix);
        ASSERT_NE(InGuide(event), nullptr);
        CRecordInfo again = CrossViewEntry(u"Doppelt", kCrossViewChannelOne, u"Kanal Eins HD", soon, 45);
        if (sameEvent) again.SetEPGID(event.GetEPGID());
        AddByAnswer(kPlannex, again);
        ASSERT_TRUE(View(kPlannex)->IsContentChanged());

        ASSERT_TRUE(schedix->SaveContent(TRUE));
        EXPECT_FALSE(View(kPlannex)->IsContentChanged());
        ASSERT_TRUE(View(kPlannex)->SaveContent(TRUE));
        CRecordInfoArray stored = ReadPlanList(RecordPlanStore::szRecordingInfo);
        EXPECT_EQ(stored.GetSize(), 1);
        host.ReleasePlugins();
        schedix = nullptr;
    }
}

// The program's exit asks every view whether its content changed, then saves (Yes) or forgets
// (No): an entry waiting in a view's overlap dialog is such a change, kept by Yes and dropped by
// No, and the dialog is gone either way. File > Save, which asks nothing, leaves the dialog open.
TEST_F(SchedixCrossView, AnEntryWaitingInTheOverlapDialogIsAnUnsavedChange)
{
    const double soon = kCrossViewNow.m_dt + 1;
    const CRecordInfo talk = CrossViewEntry(u"Talk", kCrossViewChannelOne, u"Kanal Eins HD", soon, 60);
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "Yes" : "No");
        StorePlan({talk}, {});
        StartAll();
        const CRecordInfo waiting = CrossViewEntry(u"Wartet", kCrossViewChannelTwo, u"Kanal Zwei", soon + 0.5 / 24, 60);
        SelectBar(waiting);
        host.SendCommand(ID_ADD_EPG_TO_RECORDLIST);
        ASSERT_NE(OverlapDialog(), nullptr);
        EXPECT_FALSE(schedix->IsContentChanged());
        EXPECT_EQ(Ask(kSchedix, IsContentChanged), 1);
        EXPECT_EQ(Ask(kTaparo, IsContentChanged), 0);
        // File > Save asks nothing: the question stays open and the entry waits on.
        EXPECT_EQ(Ask(kSchedix, SaveContent, 1), 1);
        AfxPumpMessages(10);
        EXPECT_NE(OverlapDialog(), nullptr);
        EXPECT_EQ(Ask(kSchedix, IsContentChanged), 1);

        if (save) {
            EXPECT_EQ(Ask(kSchedix, SaveContent, 0), 1);
        } else {
            Ask(kSchedix, ResetContentChanged);
        }
        EXPECT_TRUE(GuiPumpUntil([&] { return OverlapDialog() == nullptr; }));
        AfxPumpMessages(10);
        EXPECT_EQ(Ask(kSchedix, IsContentChanged), 0);
        CRecordInfoArray stored = ReadPlanList(RecordPlanStore::szRecordingInfo);
        EXPECT_EQ(stored.FindRecordInfo(waiting.GetChannelID(), waiting.GetEPGID()) != nullptr, save);
        EXPECT_EQ(stored.GetSize(), save ? 2 : 1);
        host.ReleasePlugins();
        schedix = nullptr;
    }
}

// The guide removes an entry the scheduler has noticed and woken the receiver for, and saves:
// the recording manager's reload does not put it back, so the scheduler neither zaps nor starts
// for it, goes on with the next entry, and its save does not write the removed entry back.
TEST_F(SchedixCrossView, APendingEntryRemovedInTheGuideIsCancelledEverywhere)
{
    ConnectReceiver();
    const double s = kCrossViewNow.m_dt + 600 * kCrossViewSecond;
    const CRecordInfo removed = CrossViewEntry(u"Entfernt", kCrossViewChannelOne, u"Kanal Eins HD", s, 30);
    const CRecordInfo next =
        CrossViewEntry(u"Danach", kCrossViewChannelTwo, u"Kanal Zwei", s + 6 * kCrossViewSecond, 10);
    StorePlan({removed, next}, {});
    StartAll();

    ClockAt(s - 50 * kCrossViewSecond);  // the first entry's notice
    ASSERT_TRUE(GuiPumpUntil([&] { return HostSaid(removed.GetID()); }));
    // Its wake-up: the host hears of it once the scheduler has written the state back.
    ASSERT_TRUE(WakeUpAt(s - 44 * kCrossViewSecond));

    SelectBar(removed);
    ASSERT_EQ(GuideState(ID_REMOVE_RECORD), 1);
    host.SendCommand(ID_REMOVE_RECORD);
    ASSERT_TRUE(schedix->SaveContent(TRUE));
    EXPECT_FALSE(CrossViewStored(removed));

    // Where it would have zapped for the removed entry the scheduler gives the next entry its
    // notice instead, then wakes the receiver and zaps for that one.
    ClockAt(s - 43 * kCrossViewSecond);
    ASSERT_TRUE(GuiPumpUntil([&] { return HostSaid(next.GetID()); }));
    ASSERT_TRUE(WakeUpAt(s - 38 * kCrossViewSecond));
    ClockAt(s - 37 * kCrossViewSecond);
    ASSERT_TRUE(GuiPumpUntil([&] { return SimSaw("/web/zap", "2B67"); }));
    EXPECT_FALSE(SimSaw("/web/zap", "2B66"));
    EXPECT_FALSE(HostSaid(u"PluginStartRecord"));

    ASSERT_TRUE(View(kTaparo)->SaveContent(TRUE));
    EXPECT_FALSE(CrossViewStored(removed));
    EXPECT_TRUE(CrossViewStored(next));
    EXPECT_EQ(Holds(kPlannex, removed), 0);
    EXPECT_EQ(Holds(kSchedix, removed), 0);
}

// Once the recording manager has started an entry the guide knows it runs (from the recording
// manager's broadcast, through its own reloads too): removal is off for its bar, and one that
// arrives anyway is refused with the reason.
TEST_F(SchedixCrossView, ARunningEntryIsKnownToTheGuideAndStays)
{
    ConnectReceiver();
    const double s = kCrossViewNow.m_dt + 600 * kCrossViewSecond;
    const CRecordInfo running = CrossViewEntry(u"Laeuft", kCrossViewChannelOne, u"Kanal Eins HD", s, 10);
    StorePlan({running}, {});
    StartAll();
    SelectBar(running);
    EXPECT_EQ(GuideState(ID_REMOVE_RECORD), 1);

    ClockAt(s - 50 * kCrossViewSecond);
    ASSERT_TRUE(GuiPumpUntil([&] { return HostSaid(running.GetID()); }));
    ASSERT_TRUE(WakeUpAt(s - 44 * kCrossViewSecond));
    ClockAt(s - 43 * kCrossViewSecond);
    ASSERT_TRUE(GuiPumpUntil([&] { return SimSaw("/web/zap", "2B66"); }));
    ClockAt(s - 4 * kCrossViewSecond);
    ASSERT_TRUE(GuiPumpUntil([&] { return host.WaitForRecordRequest(17, 0); }));
    host.SignalStarted();

    SelectBar(running);
    ASSERT_TRUE(GuiPumpUntil([&] { return GuideState(ID_REMOVE_RECORD) == 0; }));
    // Another plug-in's save makes the guide reload: it still knows.
    host.BroadcastLevel(SETBASEPARAM_LEVEL_RELOAD_CONTENT);
    SelectBar(running);
    EXPECT_EQ(GuideState(ID_REMOVE_RECORD), 0);

    std::vector<std::string> told;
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
    host.SendCommand(ID_REMOVE_RECORD);
    closer.stop();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "A running recording cannot be removed.");
    EXPECT_FALSE(schedix->IsContentChanged());
    EXPECT_TRUE(CrossViewStored(running));
}

// A planned recording runs until the user's "Stop recording", or until its end: either way it is
// told and logged as a stop, never as a failure, and it leaves the plan, the store and the guide's
// marks at once (the guide's next own save is not waited for).
TEST_F(SchedixCrossView, ARecordingThatEndsIsToldAsAStopAndLeavesTheGuideAtOnce)
{
    host.BaseParamTemplate().bNotifyRecording = TRUE;
    const std::string name = "schedix_crossview_stop_" + std::to_string(::getpid()) + ".log";
    ASSERT_TRUE(KernwerkInitTrace(CTRACE_LEVEL_ALL, CString(QString::fromStdString(name).toStdU16String().c_str())));
    const std::string log = KernwerkGetLogFilePath();
    ConnectReceiver();
    for (const bool byUser : {true, false}) {
        SCOPED_TRACE(byUser ? "stopped by the user" : "ended at its time");
        const double s = kCrossViewNow.m_dt + (byUser ? 600 : 3600) * kCrossViewSecond;
        const CRecordInfo planned = CrossViewEntry(u"Aufnahme", kCrossViewChannelOne, u"Kanal Eins HD", s, 10);
        StorePlan({planned}, {});
        sim->ClearRequests();
        host.ClearRequests();
        StartAll();
        // The guide shows the event with its mark.
        CBouquetArray bouquets;
        auto* bouquet = new CBouquet(planned.GetBouquetID(), u"Favourites");
        auto* channel =
            new CChannel(planned.GetBouquetID(), kCrossViewChannelOne, u"Kanal Eins HD", u"", COleDateTime(), 0, 0, 0);
        channel->GetEPGArray()->Add(new CEPG(planned.GetEPGID(), s, 10.0 / 1440.0, u"Aufnahme", u""));
        bouquet->AddChannel(channel);
        bouquets.Add(bouquet);
        CEPGGanttChart* chart = schedix->GetGanttView()->GetChart();
        chart->SetLeftmostDateTime(COleDateTime(s - 30.0 / 1440.0));
        chart->m_dtEPGEnd = COleDateTime(s + 1.0);
        chart->FillFromBouquets(bouquets);
        schedix->GetGanttView()->GetControl().UpdateGrid();
        schedix->GetGanttView()->GetControl().DoExpandGroup(schedix->GetGanttView()->GetGrid(), 0, TRUE);
        chart->RefreshLayout();
        const auto marked = [&] {
            int bars = 0, marks = 0;
            for (const auto& row : chart->GetRowLayout())
                if (auto* b = dynamic_cast<CEPGGanttItem*>(row.pItem);
                    b && b->GetHierarchyLevel() == CEPGGanttItem::LevelBar && b->m_EPGEventID == planned.GetEPGID()) {
                    ++bars;
                    marks += b->m_nRecordMark;
                }
            return bars == 1 ? marks : -1;
        };
        ASSERT_EQ(marked(), 1);

        ClockAt(s - 50 * kCrossViewSecond);
        ASSERT_TRUE(GuiPumpUntil([&] { return HostSaid(planned.GetID()); }));
        ASSERT_TRUE(WakeUpAt(s - 44 * kCrossViewSecond));
        ClockAt(s - 43 * kCrossViewSecond);
        ASSERT_TRUE(GuiPumpUntil([&] { return SimSaw("/web/zap", "2B66"); }));
        ClockAt(s - 4 * kCrossViewSecond);
        ASSERT_TRUE(GuiPumpUntil([&] { return host.WaitForRecordRequest(17, 0); }));
        host.SignalStarted();
        ASSERT_TRUE(GuiPumpUntil([&] { return HostSaid(u"recording successfull started!"); }));
        const std::streamoff logStart = std::ifstream(log, std::ios::binary | std::ios::ate).tellg();
        host.ClearRequests();

        if (byUser) {
            // The program's "Stop recording" mid-slot: the host stops its recording and tells
            // every plug-in.
            ClockAt(s + 120 * kCrossViewSecond);
            host.SetRecording(FALSE, u"");
            host.BroadcastAction(RecordingStop);
        } else {
            // The scheduler stops it after its end; the host completes the stop and tells them.
            ClockAt(s + 601 * kCrossViewSecond);
            ASSERT_TRUE(GuiPumpUntil([&] { return HostSaid(u"PluginStopRecord"); }));
            host.SignalStarted();
        }
        // The stop handling ran within the host's notice: the guide has followed already.
        EXPECT_EQ(HostCount(u"\"recording successfull finished!\""), 1);
        EXPECT_FALSE(HostSaid(u"Recording failed"));
        EXPECT_EQ(marked(), 0);
        EXPECT_EQ(Holds(kSchedix, planned), 0);
        EXPECT_EQ(Holds(kPlannex, planned), 0);
        EXPECT_FALSE(CrossViewStored(planned));
        std::ifstream in(log, std::ios::binary);
        in.seekg(logStart);
        std::stringstream written;
        written << in.rdbuf();
        EXPECT_EQ(written.str().find("Recording event failed"), std::string::npos);
        EXPECT_NE(written.str().find("CNuvFormViewAufnahme::RecordManager: Stop recording event..."),
                  std::string::npos);
        EXPECT_NE(written.str().find("CNuvFormViewAufnahme::StopRecord: recording successfull finished!"),
                  std::string::npos);
        host.ReleasePlugins();
        schedix = nullptr;
    }
    KernwerkCloseTrace();
    std::remove(log.c_str());
}

// The receiver is away: an entry whose slot passed is kept by all three for the recording
// manager to report. Edits saved from the guide and from the calendar write it back, and after
// a restart of all three each reads it again.
TEST_F(SchedixCrossView, AnElapsedKeptEntrySurvivesGuideAndCalendarEditsAndARestart)
{
    const CRecordInfo missed =
        CrossViewEntry(u"Verpasst", kCrossViewChannelOne, u"Kanal Eins HD", kCrossViewNow.m_dt - 2.0 / 24.0, 30);
    StorePlan({missed}, {});
    StartAll();

    CRecordInfo fromGuide = CrossViewEntry(u"Guide", kCrossViewChannelTwo, u"Kanal Zwei", kCrossViewNow.m_dt + 1, 30);
    AddByAnswer(kSchedix, fromGuide);
    ASSERT_TRUE(schedix->SaveContent(TRUE));
    EXPECT_TRUE(CrossViewStored(fromGuide));
    EXPECT_TRUE(CrossViewStored(missed));

    CRecordInfo fromCalendar =
        CrossViewEntry(u"Kalender", kCrossViewChannelTwo, u"Kanal Zwei", kCrossViewNow.m_dt + 2, 30);
    AddByAnswer(kPlannex, fromCalendar);
    ASSERT_TRUE(View(kPlannex)->SaveContent(TRUE));
    EXPECT_TRUE(CrossViewStored(fromCalendar));
    EXPECT_TRUE(CrossViewStored(missed));
    // The recording manager reloaded on those broadcasts and still holds it.
    ASSERT_TRUE(View(kTaparo)->SaveContent(TRUE));
    EXPECT_TRUE(CrossViewStored(missed));

    host.ReleasePlugins();
    StartAll();
    ASSERT_TRUE(View(kTaparo)->SaveContent(TRUE));
    EXPECT_TRUE(CrossViewStored(missed));
    EXPECT_TRUE(CrossViewStored(fromGuide));
    EXPECT_TRUE(CrossViewStored(fromCalendar));
    EXPECT_EQ(Holds(kSchedix, missed), 1);
    EXPECT_EQ(Holds(kPlannex, missed), 1);
}

// The recording manager holds an entry added but not stored when the guide removes an entry, or
// the calendar adds one, and saves: its reload keeps the unsaved entry beside what the other view
// stored, and its own save then stores both views' changes.
TEST_F(SchedixCrossView, AnUnsavedManagerEntryOutlivesAGuideOrCalendarSave)
{
    const double soon = kCrossViewNow.m_dt + 1;
    const CRecordInfo planned = CrossViewEntry(u"Geplant", kCrossViewChannelOne, u"Kanal Eins HD", soon, 30);
    for (const int saver : {int(kSchedix), int(kPlannex)}) {
        SCOPED_TRACE(saver == kSchedix ? "the guide removes" : "the calendar adds");
        StorePlan({planned}, {});
        StartAll();
        CRecordInfo manual = CrossViewEntry(u"Manuell", kCrossViewChannelTwo, u"Kanal Zwei", soon + 1, 30);
        AddByAnswer(kTaparo, manual);
        ASSERT_TRUE(View(kTaparo)->IsContentChanged());
        CRecordInfo fromCalendar = CrossViewEntry(u"Kalender", kCrossViewChannelTwo, u"Kanal Zwei", soon + 2, 30);
        if (saver == kSchedix) {
            SelectBar(planned);
            ASSERT_EQ(host.SendCommand(ID_REMOVE_RECORD), kSchedix);
        } else {
            AddByAnswer(kPlannex, fromCalendar);
        }
        ASSERT_TRUE(View(saver)->SaveContent(TRUE));
        EXPECT_FALSE(CrossViewStored(manual));
        EXPECT_TRUE(View(kTaparo)->IsContentChanged());

        ASSERT_TRUE(View(kTaparo)->SaveContent(TRUE));
        EXPECT_TRUE(CrossViewStored(manual));
        EXPECT_EQ(CrossViewStored(planned), saver != kSchedix);
        EXPECT_EQ(CrossViewStored(fromCalendar), saver == kPlannex);
        host.ReleasePlugins();
        schedix = nullptr;
    }
}

// The mirror: the guide and the calendar hold unsaved entries when the recording manager stores.
// Both keep them through the reload, stay changed, and their saves store all three entries.
TEST_F(SchedixCrossView, UnsavedGuideAndCalendarEntriesOutliveTheManagersSave)
{
    const double soon = kCrossViewNow.m_dt + 1;
    StorePlan({}, {});
    StartAll();
    CRecordInfo fromGuide = CrossViewEntry(u"Guide", kCrossViewChannelOne, u"Kanal Eins HD", soon, 30);
    CRecordInfo fromCalendar = CrossViewEntry(u"Kalender", kCrossViewChannelTwo, u"Kanal Zwei", soon + 1, 30);
    CRecordInfo fromManager = CrossViewEntry(u"Manager", kCrossViewChannelTwo, u"Kanal Zwei", soon + 2, 30);
    AddByAnswer(kSchedix, fromGuide);
    AddByAnswer(kPlannex, fromCalendar);
    AddByAnswer(kTaparo, fromManager);

    ASSERT_TRUE(View(kTaparo)->SaveContent(TRUE));
    EXPECT_TRUE(CrossViewStored(fromManager));
    EXPECT_FALSE(CrossViewStored(fromGuide));
    EXPECT_TRUE(schedix->IsContentChanged());
    EXPECT_TRUE(View(kPlannex)->IsContentChanged());
    EXPECT_NE(schedix->GetGanttView()->GetChart()->m_RecordList.FindRecordInfo(fromGuide.GetChannelID(),
                                                                               fromGuide.GetEPGID()),
              nullptr);

    ASSERT_TRUE(schedix->SaveContent(TRUE));
    ASSERT_TRUE(View(kPlannex)->SaveContent(TRUE));
    for (const CRecordInfo* r : {&fromGuide, &fromCalendar, &fromManager}) EXPECT_TRUE(CrossViewStored(*r));
    for (const int view : {int(kSchedix), int(kTaparo), int(kPlannex)}) EXPECT_FALSE(View(view)->IsContentChanged());
}

// An entry three minutes ahead makes the host prepare; removed in the guide and saved, the host
// follows the plan's new first entry (a day away) and prepares no more.
TEST_F(SchedixCrossView, ANearEntryRemovedInTheGuideEndsTheHostsPreparing)
{
    const CRecordInfo near = CrossViewEntry(u"Gleich", kCrossViewChannelOne, u"Kanal Eins HD",
                                            kCrossViewNow.m_dt + 180 * kCrossViewSecond, 30);
    const CRecordInfo tomorrow =
        CrossViewEntry(u"Morgen", kCrossViewChannelTwo, u"Kanal Zwei", kCrossViewNow.m_dt + 1, 30);
    StorePlan({near, tomorrow}, {});
    StartAll();
    ASSERT_TRUE(host.IsPreparing());

    SelectBar(near);
    ASSERT_EQ(GuideState(ID_REMOVE_RECORD), 1);
    host.SendCommand(ID_REMOVE_RECORD);
    ASSERT_TRUE(schedix->SaveContent(TRUE));
    EXPECT_FALSE(CrossViewStored(near));
    EXPECT_FALSE(host.IsPreparing());
}

// The scheduler has zapped for an entry when the guide removes it and saves: the receiver and the
// host go back to the channel the user had.
TEST_F(SchedixCrossView, AnEntryRemovedInTheGuideAfterItsZapPutsTheUsersChannelBack)
{
    tagBASEPARAM& t = host.BaseParamTemplate();
    const CString users(kCrossViewChannelTwo), usersName(u"Kanal Zwei");
    memcpy(t.szTVChannelID, users.GetString(), static_cast<size_t>(users.GetLength() + 1) * sizeof(WCHAR));
    memcpy(t.szTVChannelName, usersName.GetString(), static_cast<size_t>(usersName.GetLength() + 1) * sizeof(WCHAR));
    ConnectReceiver();
    const double s = kCrossViewNow.m_dt + 600 * kCrossViewSecond;
    const CRecordInfo zapped = CrossViewEntry(u"Gezappt", kCrossViewChannelOne, u"Kanal Eins HD", s, 30);
    StorePlan({zapped}, {});
    StartAll();

    ClockAt(s - 50 * kCrossViewSecond);
    ASSERT_TRUE(GuiPumpUntil([&] { return HostSaid(zapped.GetID()); }));
    ASSERT_TRUE(WakeUpAt(s - 44 * kCrossViewSecond));
    ClockAt(s - 43 * kCrossViewSecond);
    ASSERT_TRUE(GuiPumpUntil([&] { return SimSaw("/web/zap", "2B66"); }));
    // The host was given the entry's channel.
    ASSERT_TRUE(GuiPumpUntil([&] { return LastChannelGiven().Find(u"2B66") >= 0; }));
    EXPECT_FALSE(SimSaw("/web/zap", "2B67"));

    SelectBar(zapped);
    host.SendCommand(ID_REMOVE_RECORD);
    ASSERT_TRUE(schedix->SaveContent(TRUE));
    ASSERT_TRUE(GuiPumpUntil([&] { return SimSaw("/web/zap", "2B67"); }));
    // The host hears of it once the receiver has answered the zap, and keeps it: the scheduler's
    // own hand-over of the entry's channel after its PID refresh does not come back over it.
    EXPECT_TRUE(GuiPumpUntil([&] { return LastChannelGiven().Find(u"2B67") >= 0; }));
    // Once the scheduler has asked for the next second, its zap step has ended.
    const int asked = HostCount(u"GetReceiverTime");
    ClockAt(s - 42 * kCrossViewSecond);
    ASSERT_TRUE(GuiPumpUntil([&] { return HostCount(u"GetReceiverTime") > asked; }));
    EXPECT_GE(LastChannelGiven().Find(u"2B67"), 0);
    EXPECT_FALSE(CrossViewStored(zapped));
}
