// Taparo's record plan with its panel and the test host, over a registry of the test's own: new
// entries, the overlap dialog and its answers, removal, the properties answer, the manual answer,
// the store (the documented plan byte by byte, dated copies, failed saves, damaged values), the
// reloads while the scheduler works, the receiver-type wipe and the host's power states.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CBGPopupWindow.h"
#include "CDlgRecInfoManual.h"
#include "CDlgRecordIntersection.h"
#include "CDlgRecordProperties.h"
#include "DialogAnswers.h"
#include "FenestroModule.h"
#include "GuiTestEnv.h"
#include "NHttpReader.h"
#include "NuvFormViewAufnahme.h"
#include "PlanTestSupport.h"
#include "PluginTestHost.h"
#include "Profile.h"
#include "RecordPlanStore.h"
#include "RegFile.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "UiThread.h"
#include "Wnd.h"

using namespace plantest;

namespace {

// Dates here are plain numbers of days, so kToday + 7 is the same wall-clock time on the next
// Monday, and shorter spans are built from kMinute and kSecond.
const double kToday = At(2026, 12, 14, 0, 0);  // a Monday
// 18:00 is the receiver's time unless a test sets another: events from 20:00 on lie ahead, while
// entries at 16:00 or 17:00 have already elapsed.
const double kNow = kToday + 18 * 60 * kMinute;
// Counts minutes from midnight, so Today(20, 30) is kToday plus 1230 minutes.
double Today(int h, int m) { return kToday + (h * 60 + m) * kMinute; }

// Reads a value raw, without the plan's own parser, so that tests can compare exact bytes. A value
// that can't be opened and one of length zero both come back as an empty vector.
std::vector<BYTE> StoredBytes(LPCTSTR path)
{
    CRegFile file;
    if (!file.Open(path, CRegFile::modeReadReg, nullptr)) return {};
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    // An empty vector's data() may be null, so a zero-length value is not read at all.
    if (!bytes.empty()) file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// Writes raw bytes past the plan's own writer, which lets a test put a documented or damaged value
// in place. The assertions need a void function, and a failing one leaves just this helper: the
// calling test runs on.
void Store(LPCTSTR path, const std::vector<BYTE>& bytes)
{
    CRegFile file;
    ASSERT_TRUE(file.Open(path, CRegFile::modeWriteReg, nullptr));
    if (!bytes.empty()) file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    ASSERT_TRUE(file.Commit());
}

// The plan a value holds, read the way every plug-in reads it.
CRecordInfoArray StoredPlan(LPCTSTR path)
{
    // The list is filled apart from the panel, so a count taken from it shows what is stored and
    // not what the panel holds in memory.
    CRecordInfoArray list;
    RecordPlanStore::LoadList(path, list);
    return list;
}

// The names of the values below SETTINGS.
std::vector<CString> SettingsValues()
{
    std::vector<CString> names;
    HKEY key = AppProfile::OpenAppKey(u"SETTINGS", false);
    // Without the key the result is empty, and a caller's loop over the names does not run.
    if (!key) return names;
    for (DWORD i = 0;; ++i) {
        TCHAR name[256] = {};
        // RegEnumValue overwrites len with the length of the name it returned. It is set back to
        // the buffer's size in each round, or a short name would leave too little room for the
        // next one.
        DWORD len = 256;
        // A result other than success ends the loop; after the last value that is
        // ERROR_NO_MORE_ITEMS.
        if (RegEnumValue(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name);
    }
    RegCloseKey(key);
    return names;
}

// googletest builds a new fixture for each test, so registry, host and panel start afresh. Tests
// drive the panel through its window messages or by calling it directly, then look at three
// places: the panel's lists and controls, the requests the host recorded, and the values in the
// registry. The store and power suites are aliases of this class and share its set-up.
class PlanPanel : public ::testing::Test {
protected:
    // The order matters: the UI and resources come before the windows, the host's values before
    // the first Broadcast, and the parent before its child panel. A failed assertion here skips
    // the test's body, but TearDown still runs.
    void SetUp() override
    {
        AfxUiInitialize();
        AfxSetResourceHandle(ThisModuleResourceHandle());
        // 1033 is US English. It is fixed because a test below compares the English wording of a
        // message to the user; TearDown sets the language back to 0.
        SetUILanguageForTesting(1033);
        tagBASEPARAM& t = host.BaseParamTemplate();
        // With 14 days a weekly template yields two dated copies. Seen from Monday 18:00, a 22:00
        // template gives today and next Monday; the one after that lies four hours past the
        // window's end.
        t.nMergeInterval = 14;
        t.spanRecordingIsPending = CRecordInfo::spanRecordingIsPending.m_span;
        // Differs on purpose from the 0x10 that the test of new entries puts into the panel's
        // remembered defaults, so that test shows which of the two an entry takes.
        t.nDefaultOutputStream = 0x20;
        t.nEPGRefreshTime = 60;
        host.SetReceiverTime(kNow);
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 560), nullptr, 0));
        panel = new CNuvFormViewAufnahme(nullptr);
        panel->SetResourceInstance(ThisModuleResourceHandle());
        ASSERT_TRUE(panel->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 900, 560), &parent, 4014));
        Broadcast(SETBASEPARAM_LEVEL_ONLY);
        // The member and the combo box are set together so that the two agree on the mode.
        panel->m_nDisplayMode = 0;
        panel->GetModeCombo().SetDisplayMode(0);
        BuildGuide();
    }
    // Takes down in the reverse order of SetUp. A popup goes first because some tests end with a
    // dialog still open, and such a dialog belongs to the panel that is destroyed next.
    void TearDown() override
    {
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        // The pointer is still null when SetUp failed on the parent window, since TearDown runs in
        // that case too.
        if (panel) {
            panel->DestroyWindow();
            // The fixture owns the panel object: destroying the window does not replace this
            // delete. A test that exchanges the panel must leave its new one in the same pointer.
            delete panel;
        }
        parent.DestroyWindow();
        CNHttpReader::Reset();
        SetUILanguageForTesting(0);
    }
    // Hands the panel a block as the host would send it at the given level. The block is built
    // anew from the host for every call and edit changes that block alone, so an altered receiver
    // type does not carry over into the next Broadcast. The block lives on the stack and is gone
    // when the call returns.
    void Broadcast(WORD level, const std::function<void(tagBASEPARAM&)>& edit = {})
    {
        tagBASEPARAM block{};
        host.BuildBaseParam(block);
        if (edit) edit(block);
        panel->SetBaseParam(&block, level);
    }
    // Bouquet b1 with channel c1 (e1 20:00, e2 20:30, 30 minutes each) and c2 (f1 20:00 30 min,
    // f2 22:00 60 min).
    void BuildGuide()
    {
        auto* bouquet = new CBouquet(u"b1", u"Bouquet");
        // The times are chosen for the overlap rule. e1 ends at 20:30, just when e2 starts, and a
        // gap of 0 s is within the one-minute tolerance, so the two overlap. f1 fills the same
        // slot as e1 on another channel, and f2 starts an hour after e2 has ended, apart from all
        // the others.
        const struct {
            LPCTSTR channel;
            struct {
                LPCTSTR id;
                int h, m, minutes;
            } events[2];
        } guide[] = {{u"c1", {{u"e1", 20, 0, 30}, {u"e2", 20, 30, 30}}},
                     {u"c2", {{u"f1", 20, 0, 30}, {u"f2", 22, 0, 60}}}};
        for (const auto& g : guide) {
            auto* channel = new CChannel(u"b1", g.channel, u"Channel", u"", COleDateTime(), 0, 0, 0);
            for (const auto& e : g.events)
                channel->GetEPGArray()->Add(new CEPG(e.id, Today(e.h, e.m), e.minutes * kMinute, u"Title", u""));
            bouquet->GetChannels()->Add(channel);
        }
        // The bouquet is complete, with channels and events, before the panel and its combo box
        // get to see it.
        panel->m_Bouquets.Add(bouquet);
        panel->GetBouquetCombo().SetData(&panel->m_Bouquets);
        // A chosen bouquet is a precondition for dropping events on the plan; one test clears this
        // selection to show the refusal.
        panel->GetBouquetCombo().SetCurSel(0);
    }
    // The user chooses a channel and one of its events.
    void Choose(int channel, int event)
    {
        // Each list gets its data before its selection, because the index counts within that data.
        // Indexes start at 0: Choose(1, 1) is channel c2 with f2 at 22:00.
        CChannelArray* channels = panel->m_Bouquets.GetAt(0)->GetChannels();
        panel->GetChannelList().SetData(channels);
        panel->GetChannelList().SetCurSel(channel);
        panel->GetEPGList().SetData(channels->GetAt(channel)->GetEPGArray());
        panel->GetEPGList().SetCurSel(event);
    }
    // Returns the guide's own object and not a copy, so tests that drop an event copy it first.
    CEPG* Event(int channel, int event)
    {
        return panel->m_Bouquets.GetAt(0)->GetChannels()->GetAt(channel)->GetEPGArray()->GetAt(event);
    }
    // A weekly template of c2's 22:00 event, merged into the plan.
    CRecordInfo PlanWeekly()
    {
        // The template goes straight into the panel's list, without a command or a dialog. The
        // returned record serves for its ID, which the dated copies share with their template:
        // counting that ID in the record list gives the number of copies.
        CRecordInfo weekly = Entry(u"c2", u"f2", Today(22, 0), 60);
        weekly.SetPeriod(CRecordInfo::periodWeekly);
        Add(panel->m_RecordingInfoPeriodicals, weekly);
        // The panel's own start time is used, so the window is the same as in its own merges. At
        // 18:00 the 22:00 copy of today is still inside it.
        panel->MergePeriodicalRecords(&panel->m_RecordingInfo, &panel->m_RecordingInfoPeriodicals, nullptr, 14, 0,
                                      panel->GetMergeStartTime());
        // The list box is filled by hand after the merge, so that a test can select one of the
        // copies by its record.
        panel->GetRecordListBox().FillRecordList(&panel->m_RecordingInfo);
        return weekly;
    }
    // Looks for part of a request's text among everything the host has recorded so far. A test
    // that must tell a new request from an old one calls ClearRequests first, above all when it
    // expects to find nothing.
    bool Logged(const std::string& part) const
    {
        for (const PluginHostRequest& r : host.GetRequests())
            if (QString::fromUtf16(r.strText.GetString()).toStdString().find(part) != std::string::npos) return true;
        return false;
    }
    // Gives null both when no popup is open and when the open one holds a dialog of another type.
    // The pointer belongs to the popup, so it must not be used once the dialog has been answered
    // and closed.
    template <typename T = CDlgRecordIntersection> T* OpenDialog()
    {
        CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
        return popup ? dynamic_cast<T*>(popup->GetPopupDlg()) : nullptr;
    }
    CDlgRecordIntersection* OverlapDialog() { return OpenDialog<CDlgRecordIntersection>(); }

    // Members are destroyed in reverse order. Declared first, the test registry outlives the host
    // and the parent window, and the panel is already gone after TearDown.
    TestRegistry registry;
    CPluginTestHost host;
    CWnd parent;
    CNuvFormViewAufnahme* panel = nullptr;
};

using PlanStore = PlanPanel;
using PlanPower = PlanPanel;

}  // namespace

// ---- new entries ----

TEST_F(PlanPanel, NewEntriesTakeWhatTheirSourceAndTheDefaultsGive)
{
    // A reference to the panel's remembered defaults, so the setters change what the next added
    // entry takes over. The start and end corrections, -3 and 7, differ in sign and size, so a
    // mix-up between them would show.
    CRecordInfo& defaults = panel->m_LastRecordingInfo;
    defaults.SetAudioRecord(2);
    defaults.SetBlockBuster(1);
    defaults.SetKorrekturStart(-3);
    defaults.SetKorrekturEnd(7);
    defaults.SetRecordFormat(static_cast<tag_rec_outstream>(0x10));
    const struct {
        UINT command;
        int channel, event;
        int audio, format;
    } cases[] = {
        {ID_TAPARO_ADD_EPG, 0, 0, 2, 0x10},
        // Remembered for Mini TV: live view with stereo sound, whatever the defaults say.
        {ID_TAPARO_MINITV, 1, 1, 1, 0x02},
    };
    // e1 at 20:00 and f2 at 22:00 do not overlap, so no dialog holds up the second addition and
    // the list box ends with both entries.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Choose(c.channel, c.event);
        // The qualified name calls the base class's version directly, bypassing an override in the
        // panel. Clearing the flag in each round proves that this round's command set it again.
        panel->INuvPluginView::ResetContentChanged();
        panel->SendMessage(WM_COMMAND, c.command);
        CRecordInfo* entry =
            panel->m_RecordingInfo.FindRecordInfo(c.channel ? u"c2" : u"c1", Event(c.channel, c.event)->GetID());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetAudioRecord(), c.audio);
        EXPECT_EQ(static_cast<int>(entry->GetRecordFormat()), c.format);
        EXPECT_EQ(entry->GetKorrekturStart(), -3);
        EXPECT_EQ(entry->GetKorrekturEnd(), 7);
        EXPECT_EQ(entry->GetBlockBuster(), 1);
        EXPECT_EQ(entry->GetBouquetID(), CString(u"b1"));
        EXPECT_TRUE(panel->IsContentChanged());
        // The entry just added also becomes the panel's current one, matched here by ID.
        EXPECT_EQ(panel->m_CurrentRecordInfo.GetID(), entry->GetID());
    }
    EXPECT_EQ(panel->GetRecordListBox().GetCount(), 2);
}

TEST_F(PlanPanel, AnOverlapOpensTheDialogAndOnlyItsAnswerChangesThePlan)
{
    Choose(0, 0);
    panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_EPG);
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    // 20:30 right after 20:00-20:30: the minute of tolerance makes them overlap.
    const struct {
        UINT button;
        int planned;
    } cases[] = {{IDCANCEL, 1}, {IDOK, 2}};
    // Cancel has to come first: it leaves the plan at one entry, so the same event can be offered
    // once more. After OK that event would already be planned.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        panel->INuvPluginView::ResetContentChanged();
        Choose(0, 1);
        panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_EPG);
        CDlgRecordIntersection* dlg = OverlapDialog();
        ASSERT_NE(dlg, nullptr);
        // The new entry is held back while the question is open: the plan still has its one entry
        // and the changed flag stays clear.
        EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 1);
        EXPECT_EQ(panel->GetRecordListBox().GetCount(), 0);  // emptied until the answer
        EXPECT_FALSE(panel->IsContentChanged());
        dlg->SendMessage(WM_COMMAND, c.button);
        // The answer may take effect only after SendMessage has returned, so messages are pumped.
        // The wait looks at the list box, which was emptied to 0 and goes to 1 or 2; the plan's
        // size would not do, since for Cancel it is 1 both before and after.
        ASSERT_TRUE(GuiPumpUntil([&] { return panel->GetRecordListBox().GetCount() == c.planned; }));
        EXPECT_EQ(panel->m_RecordingInfo.GetSize(), c.planned);
        // Cancel must leave the changed flag clear as well, or an unchanged plan would count as
        // unsaved.
        EXPECT_EQ(panel->IsContentChanged() != FALSE, c.button == IDOK);
    }
}

// A pair the user kept overlapping is no reason to ask about an addition that overlaps nothing;
// one that overlaps the pair is asked about.
TEST_F(PlanPanel, AKeptOverlapIsNotAskedAboutAgain)
{
    Choose(0, 0);
    panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_EPG);
    Choose(0, 1);
    panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_EPG);
    ASSERT_NE(OverlapDialog(), nullptr);
    OverlapDialog()->SendMessage(WM_COMMAND, IDOK);
    // The wait ends when both entries are back in the list box; from here on the plan holds a pair
    // that overlaps by the user's choice.
    ASSERT_TRUE(GuiPumpUntil([&] { return panel->GetRecordListBox().GetCount() == 2; }));

    Choose(1, 1);  // 22:00, apart from both
    panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_EPG);
    // e2 ends at 21:00, an hour before this event, so the addition is made at once and no messages
    // need pumping before the count is checked.
    EXPECT_EQ(OverlapDialog(), nullptr);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 3);
    EXPECT_NE(panel->m_RecordingInfo.FindRecordInfo(u"c2", Event(1, 1)->GetID()), nullptr);

    Choose(1, 0);  // 20:00 on the other channel, over the pair
    panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_EPG);
    // The event shares e1's whole slot and ends as e2 starts. The plan stays at three entries
    // while the question is open, and TearDown closes the dialog unanswered.
    EXPECT_NE(OverlapDialog(), nullptr);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 3);
}

TEST_F(PlanPanel, APeriodicRecordAnsweredAsNewIsPlacedNotLost)
{
    CRecordInfo weekly = Entry(u"c2", u"f2", Today(22, 0), 60);
    weekly.SetPeriod(CRecordInfo::periodWeekly);
    // The record travels as a CObject pointer inside the message's integer. The cast to CObject
    // comes first so that the receiver can turn the number back into the same pointer type and
    // only then ask which class it is.
    panel->SendMessage(WM_APPLY_RECORDINFO_INTERSECT, DlgAnswer::MakeIntersectWParam(DlgAnswer::IntersectAddRecord, 0),
                       reinterpret_cast<LPARAM>(static_cast<CObject*>(&weekly)));
    // The template itself belongs in the periodic list; the record list gets just the dated copies
    // that the merge makes from it.
    EXPECT_EQ(panel->m_RecordingInfoPeriodicals.GetSize(), 1);
    EXPECT_EQ(CountID(panel->m_RecordingInfo, weekly.GetID()), 2);  // today and in a week
    // A record that is not one changes nothing.
    CEPG notARecord;
    // A CEPG is a CObject too, but not a recording: the handler answers 0 and the two copies from
    // before stay as they are.
    EXPECT_EQ(panel->SendMessage(WM_APPLY_RECORDINFO_INTERSECT, 1,
                                 reinterpret_cast<LPARAM>(static_cast<CObject*>(&notARecord))),
              0);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 2);
}

TEST_F(PlanPanel, RemovingADatedCopyTakesItsTemplateButABusyEntryStays)
{
    const CRecordInfo weekly = PlanWeekly();
    Add(panel->m_RecordingInfo, Entry(u"c1", u"e1", Today(20, 0), 30));
    // Sorting puts the 20:00 one-off first, and the checks below rely on it: index 0 is the
    // one-off, 1 is today's 22:00 copy and 2 is next week's.
    panel->m_RecordingInfo.Sort();
    panel->GetRecordListBox().FillRecordList(&panel->m_RecordingInfo);
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 3);

    // The one-off is being recorded: it is not removed.
    host.SetRecording(TRUE, u"Title");
    // The entry's own flag is set along with the host's recording state, so the plan and the host
    // tell the same story.
    panel->m_RecordingInfo.GetAt(0)->SetIsRecording(TRUE);
    // Removal works on the list box's selection, so the entry must be found there first; a
    // negative result would mean it is not listed.
    ASSERT_GE(panel->GetRecordListBox().SelectRecord(panel->m_RecordingInfo.GetAt(0)), 0);
    panel->SendMessage(WM_COMMAND, ID_TAPARO_REMOVE);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 3);

    // Next week's copy of the template: the template and every copy go.
    ASSERT_GE(panel->GetRecordListBox().SelectRecord(panel->m_RecordingInfo.GetAt(2)), 0);
    panel->SendMessage(WM_COMMAND, ID_TAPARO_REMOVE);
    // Both lists have to be cleared: if the template stayed behind, the next merge would bring its
    // copies back.
    EXPECT_EQ(panel->m_RecordingInfoPeriodicals.GetSize(), 0);
    EXPECT_EQ(CountID(panel->m_RecordingInfo, weekly.GetID()), 0);
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    EXPECT_TRUE(panel->m_RecordingInfo.GetAt(0)->GetIsRecording());
    // The current entry was the one removed, so the panel must not go on holding it.
    EXPECT_TRUE(panel->m_CurrentRecordInfo.IsInvalid());
    EXPECT_TRUE(Logged("PluginEnableDisplayItem(31, 0,"));
}

TEST_F(PlanPanel, PropertiesAnswersMoveEntriesBetweenOnceAndWeekly)
{
    Choose(1, 1);
    panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_EPG);
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    // The message carries two records in a row: first the edited entry, then the defaults for
    // later entries. SendMessage returns after the handler has run, so an array on the stack lives
    // long enough.
    CRecordInfo answer[2] = {*panel->m_RecordingInfo.GetAt(0), panel->m_LastRecordingInfo};
    answer[0].SetPeriod(CRecordInfo::periodWeekly);
    answer[1].SetKorrekturEnd(11);
    panel->SendMessage(WM_RECORDPROPERTIES_CHANGED, 0, reinterpret_cast<LPARAM>(answer));
    EXPECT_EQ(panel->m_RecordingInfoPeriodicals.GetSize(), 1);
    // The single entry has left the record list for the periodic one, and what is counted here are
    // its copies of today and next week, under the unchanged ID.
    EXPECT_EQ(CountID(panel->m_RecordingInfo, answer[0].GetID()), 2);
    EXPECT_EQ(panel->m_LastRecordingInfo.GetKorrekturEnd(), 11);

    // Back to once, edited on next week's copy: the template goes, one dated entry stays.
    CRecordInfo back[2] = {*panel->m_RecordingInfo.GetAt(1), panel->m_LastRecordingInfo};
    back[0].ResetPeriodical();
    panel->SendMessage(WM_RECORDPROPERTIES_CHANGED, 0, reinterpret_cast<LPARAM>(back));
    EXPECT_EQ(panel->m_RecordingInfoPeriodicals.GetSize(), 0);
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    EXPECT_FALSE(panel->m_RecordingInfo.GetAt(0)->IsPeriodical());
    // The remaining entry keeps the date of the copy that was edited, a week from today, and does
    // not fall back to the template's first date.
    EXPECT_DOUBLE_EQ(panel->m_RecordingInfo.GetAt(0)->GetStartTime(), Today(22, 0) + 7);
}

TEST_F(PlanPanel, APropertiesAnswerIsMatchedByIDAndAnUnknownOneIsReported)
{
    Choose(1, 1);
    panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_EPG);
    // The start moved to another minute: the ID still finds the entry, the edit is applied.
    CRecordInfo moved[2] = {*panel->m_RecordingInfo.GetAt(0), panel->m_LastRecordingInfo};
    // Moves the start from 22:00 to 22:03, so a match by channel and start minute would miss the
    // entry.
    moved[0].SetStartTime(moved[0].GetStartTime() + 3 * kMinute);
    moved[0].SetKorrekturEnd(9);
    panel->SendMessage(WM_RECORDPROPERTIES_CHANGED, 0, reinterpret_cast<LPARAM>(moved));
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    EXPECT_EQ(panel->m_RecordingInfo.GetAt(0)->GetKorrekturEnd(), 9);
    EXPECT_DOUBLE_EQ(panel->m_RecordingInfo.GetAt(0)->GetStartTime(), moved[0].GetStartTime());

    // An entry the plan no longer holds: nothing changes, not even the defaults, and the user
    // is told.
    CRecordInfo gone[2] = {Entry(u"c9", u"x", Today(23, 0), 30), panel->m_LastRecordingInfo};
    gone[1].SetAudioRecord(3);
    host.ClearRequests();
    panel->SendMessage(WM_RECORDPROPERTIES_CHANGED, 0, reinterpret_cast<LPARAM>(gone));
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    // Shows that the second record of the answer is dropped together with the first: the defaults
    // are not taken over on their own.
    EXPECT_NE(panel->m_LastRecordingInfo.GetAudioRecord(), 3);
    EXPECT_TRUE(Logged("PluginEnableDisplayItem(6, 0, \"The edited recording is no longer in the recording list"));
}

TEST_F(PlanPanel, ManualAnswersAndDropsFollowTheirRules)
{
    // Start, length and title, with the length as a fraction of a day like all spans here. At
    // 23:00 the entry stays clear of the 20:30 event dropped later in this test.
    tagRECORDINFOMANUAL manual{Today(23, 0), 45 * kMinute, u"My show"};
    // Without a chosen channel nothing happens.
    EXPECT_EQ(
        panel->SendMessage(WM_RECORD_INFO_MANUAL_APPLY, DlgAnswer::ManualApply, reinterpret_cast<LPARAM>(&manual)), 0);
    Choose(0, 0);
    // The result tells whether the answer could be handled and not whether something was added:
    // Cancel gives 1 with the plan still empty, while the answer without a channel gave 0.
    EXPECT_EQ(
        panel->SendMessage(WM_RECORD_INFO_MANUAL_APPLY, DlgAnswer::ManualCancel, reinterpret_cast<LPARAM>(&manual)), 1);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
    EXPECT_EQ(
        panel->SendMessage(WM_RECORD_INFO_MANUAL_APPLY, DlgAnswer::ManualApply, reinterpret_cast<LPARAM>(&manual)), 1);
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    EXPECT_TRUE(panel->m_RecordingInfo.GetAt(0)->IsUserDefined());
    EXPECT_EQ(panel->m_RecordingInfo.GetAt(0)->GetTitel(), CString(u"My show"));

    // A dropped event: once planned, a second drop of it is ignored.
    CEPG dropped(*Event(0, 1));
    panel->SendMessage(WM_LISTBOXRECINFO_ONDROP, 0, reinterpret_cast<LPARAM>(static_cast<CObject*>(&dropped)));
    panel->SendMessage(WM_LISTBOXRECINFO_ONDROP, 0, reinterpret_cast<LPARAM>(static_cast<CObject*>(&dropped)));
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 2);
    // Without a chosen bouquet a drop is refused.
    panel->GetBouquetCombo().SetCurSel(-1);
    CEPG other(*Event(1, 0));
    panel->SendMessage(WM_LISTBOXRECINFO_ONDROP, 0, reinterpret_cast<LPARAM>(static_cast<CObject*>(&other)));
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 2);
}

TEST_F(PlanPanel, ThePropertiesDialogsAnswerIsAppliedToTheSelectedEntry)
{
    Choose(1, 1);
    panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_EPG);
    ASSERT_GE(panel->GetRecordListBox().SelectRecord(panel->m_RecordingInfo.GetAt(0)), 0);
    panel->SendMessage(WM_COMMAND, ID_TAPARO_PROPERTIES);
    auto* dlg = OpenDialog<CDlgRecordProperties>();
    ASSERT_NE(dlg, nullptr);
    // Qt finds the control by its object name, so renaming it in the dialog breaks this test.
    auto* period = dlg->GetWidget()->findChild<QComboBox*>(QStringLiteral("period"));
    ASSERT_NE(period, nullptr);
    // The item is chosen by the period stored with it and not by its position, so the order or
    // wording of the entries may change.
    period->setCurrentIndex(period->findData(static_cast<int>(CRecordInfo::periodWeekly)));
    dlg->SendMessage(WM_COMMAND, IDOK);
    // The dialog's answer reaches the panel through messages, so the test waits for the template
    // to show up before it counts the copies.
    ASSERT_TRUE(GuiPumpUntil([&] { return panel->m_RecordingInfoPeriodicals.GetSize() == 1; }));
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 2);
    // The manual dialog opens centred over the panel; its answer comes as WM_RECORD_INFO_MANUAL_APPLY.
    panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_MANUAL);
    EXPECT_NE(OpenDialog<CDlgRecInfoManual>(), nullptr);
}

// The user-defined recording dialog as a user fills it: typed into, then Return in the title or
// in the duration adds the entry ("Add" is the default button).
TEST_F(PlanPanel, ReturnInTheManualDialogAddsTheEntry)
{
    // A manual entry is refused while no channel is chosen, so one is selected before the dialog
    // opens.
    Choose(0, 0);
    // Qt tells the two keys apart: Key_Return is the main one and Key_Enter the one on the keypad.
    // With one key per field, both are covered.
    const struct {
        const char* field;
        int key;
    } ways[] = {{"text", Qt::Key_Return}, {"duration", Qt::Key_Enter}};
    int added = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.field);
        panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_MANUAL);
        auto* dlg = OpenDialog<CDlgRecInfoManual>();
        ASSERT_NE(dlg, nullptr);
        // Searched for as a plain QWidget because the two fields need not be of the same class.
        auto* field = dlg->GetWidget()->findChild<QWidget*>(QString::fromLatin1(way.field));
        ASSERT_NE(field, nullptr);
        auto* title = dlg->GetWidget()->findChild<QLineEdit*>(QStringLiteral("text"));
        title->setText(QStringLiteral("Konzert %1").arg(added));
        // Tomorrow evening, one after the other, so the entries do not overlap.
        dlg->GetWidget()
            ->findChild<QDateTimeEdit*>(QStringLiteral("start"))
            ->setDateTime(QDateTime(QDate::currentDate().addDays(1), QTime(18 + 2 * added, 0)));
        field->window()->activateWindow();
        // A composite field passes the focus to an editor inside it, so focus on a child of the
        // field counts as well.
        auto focused = [&] {
            return QApplication::focusWidget() == field || field->isAncestorOf(QApplication::focusWidget());
        };
        // The window may become active only after some messages have been handled, and focus asked
        // for earlier can be lost. It is therefore requested again in each round until it holds.
        ASSERT_TRUE(GuiPumpUntil([&] {
            if (!focused()) field->setFocus(Qt::OtherFocusReason);
            return focused();
        }));
        QKeyEvent press(QEvent::KeyPress, way.key, Qt::NoModifier);
        // The key goes to the widget that really has the focus, possibly the inner editor, so it
        // takes the way a typed key would take up to the dialog.
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        ++added;
        ASSERT_TRUE(GuiPumpUntil([&] { return panel->m_RecordingInfo.GetSize() == added; })) << "Return added nothing";
        EXPECT_EQ(QString::fromUtf16(panel->m_RecordingInfo.GetAt(added - 1)->GetTitel().GetString()),
                  QStringLiteral("Konzert %1").arg(added - 1));
        // The next round opens a dialog of its own, so this one has to be gone first.
        EXPECT_TRUE(GuiPumpUntil([] { return CBGPopupWindow::GetActivePopupWindow() == nullptr; }))
            << "the dialog stayed open";
    }
}

// The idle clean-up drops elapsed entries whose run is over; one that never ran (its slot passed
// while the receiver was away) stays for the scheduler, which tells the user it failed.
TEST_F(PlanPanel, IdleCleanUpDropsElapsedEntriesOnlyWhenNothingElseGoesOn)
{
    // It ended at 17:30, half an hour before the receiver's 18:00, and the two flags mark its run
    // as over. That makes it the one entry the clean-up may drop.
    CRecordInfo done = Entry(u"c1", u"e1", Today(17, 0), 30);  // its wake-up failed
    done.SetWakedUp(TRUE);
    done.SetSignaledFailed(TRUE);
    Add(panel->m_RecordingInfo, done);
    Add(panel->m_RecordingInfo, Entry(u"c1", u"e2", Today(20, 30), 30));
    // Elapsed as well, since 16:30, but without any flag of a run: it has to survive.
    Add(panel->m_RecordingInfo, Entry(u"c3", u"e0", Today(16, 0), 30));
    panel->GetRecordListBox().FillRecordList(&panel->m_RecordingInfo);
    // Unsaved changes hold the clean-up back, so the first message leaves all three entries in
    // place.
    panel->SetContentChanged(TRUE);
    panel->SendMessage(WM_AUFNAHME_UPDATE_RECORDLIST);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 3);
    panel->INuvPluginView::ResetContentChanged();
    {
        // While this object exists the panel counts as busy with its list and the message changes
        // nothing. The inner braces end its life before the last attempt.
        RecordListCleaner busy(panel);
        panel->SendMessage(WM_AUFNAHME_UPDATE_RECORDLIST);
        EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 3);
    }
    panel->SendMessage(WM_AUFNAHME_UPDATE_RECORDLIST);
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 2);
    // e0 was added last but comes first now, as the list is in order of start: 16:00 before 20:30.
    EXPECT_EQ(panel->m_RecordingInfo.GetAt(0)->GetEPGID(), CString(u"e0"));
    EXPECT_EQ(panel->m_RecordingInfo.GetAt(1)->GetEPGID(), CString(u"e2"));
    EXPECT_EQ(panel->GetRecordListBox().GetCount(), 2);
}

// The scheduler's thread takes the plan's locks in the panel's order while the panel saves,
// reloads and edits: neither waits for the other for long.
TEST_F(PlanPanel, TheSchedulersLockOrderMatchesThePanels)
{
    PlanWeekly();
    std::atomic<bool> stop{false};
    // Both counters are written by the thread and read by the test, hence atomic.
    std::atomic<int> timeouts{0}, rounds{0};
    std::thread scheduler([&] {
        while (!stop) {
            try {
                // The record list's lock is taken before the periodic one's, and leaving the block
                // releases them in reverse. A thread taking them the other way round could hold
                // one while the panel holds the other, and both would wait until the 5000 ms run
                // out.
                CLocalAutoMutex recordLock(panel->m_MutexRecordingInfo, 5000);
                CLocalAutoMutex periodicLock(panel->m_MutexRecordingInfoPeriodicals, 5000);
                if (panel->m_RecordingInfo.GetSize() > 0) panel->m_RecordingInfo.GetAt(0)->SetWakedUp(TRUE);
                ++rounds;
            } catch (...) {
                // An exception here is counted as a failed lock. It must not leave the thread's
                // function, since that would end the whole program.
                ++timeouts;
            }
            std::this_thread::yield();
        }
    });
    // The rounds alternate between e1 and e2, which overlap, so the overlap dialog can open as
    // well; it is closed unanswered at the end of each round. No fatal assertion may be placed
    // between the thread's start and its join: returning with the thread still running would end
    // the program.
    for (int i = 0; i < 10; ++i) {
        Choose(0, i % 2);
        panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_EPG);
        panel->SaveContent(FALSE);
        Broadcast(SETBASEPARAM_LEVEL_RELOAD_CONTENT);
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
    }
    // Set before the join, which would otherwise wait forever for the loop to end.
    stop = true;
    scheduler.join();
    EXPECT_EQ(timeouts, 0);
    // Without at least one completed round, zero timeouts would prove nothing.
    EXPECT_GT(rounds, 0);
}

// ---- the store ----

TEST_F(PlanStore, TheDocumentedPlanReadsAndWritesBackByteForByte)
{
    std::ifstream in(std::filesystem::path(QANVIS_SOURCE_DIR) / "docs" / "FORMATS.md");
    std::string line;
    // Reads up to and including the marker line, so the next line must open the code block. If the
    // document or the marker is missing, the loop runs to the end of the file and the assertion
    // below fails.
    while (std::getline(in, line) && line != "<!-- record-plan-example -->") {
    }
    ASSERT_TRUE(std::getline(in, line) && line == "```");
    std::vector<BYTE> documented;
    while (std::getline(in, line) && line != "```") {
        std::istringstream tokens(line);
        std::string token;
        // Takes pairs of hex digits from the start of a line and stops at the first token that is
        // something else, so a line may end in an explanation: "0A 00 text" gives two bytes.
        while (tokens >> token && token.size() == 2 && isxdigit(token[0]) && isxdigit(token[1]))
            documented.push_back(static_cast<BYTE>(std::stoi(token, nullptr, 16)));
    }
    // Guards the reading above: a word of two hex digits at the start of an explanation would be
    // taken for a byte, and a changed example would also show here.
    ASSERT_EQ(documented.size(), 358u);
    Store(RecordPlanStore::szRecordingInfo, documented);

    ASSERT_TRUE(panel->LoadRecordingInfo(0));
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    const CRecordInfo* e = panel->m_RecordingInfo.GetAt(0);
    EXPECT_EQ(panel->m_RecordingInfo.GetReceiverType(), BoxTypeEnigma2);
    EXPECT_EQ(e->GetChannelName(), CString(u"Das Erste HD"));
    EXPECT_EQ(e->GetTitel(), CString(u"Tatort"));
    // The entry lies years before the host's 2026 time and is still there, so this load by itself
    // does not drop elapsed entries.
    EXPECT_DOUBLE_EQ(e->GetStartTime(), At(2024, 3, 5, 20, 15));
    EXPECT_EQ(e->GetKorrekturStart(), -2);
    EXPECT_EQ(e->GetKorrekturEnd(), 5);
    EXPECT_EQ(static_cast<int>(e->GetRecordFormat()), 0x20);
    EXPECT_EQ(e->GetID(), CString(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
    // Nothing was changed between loading and saving, so the two byte sequences must be equal. A
    // field added, widened or moved in the format fails here and calls for a change to the
    // documented example.
    ASSERT_TRUE(panel->SaveRecordingInfo());
    EXPECT_EQ(StoredBytes(RecordPlanStore::szRecordingInfo), documented);
}

TEST_F(PlanStore, DatedCopiesAreNeverStoredAndComeBackAfterTheSave)
{
    const CRecordInfo weekly = PlanWeekly();
    Choose(0, 0);
    panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_EPG);
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 3);
    host.ClearRequests();
    EXPECT_TRUE(panel->SaveContent(FALSE));
    EXPECT_FALSE(panel->IsContentChanged());
    EXPECT_TRUE(Logged("PluginReloadParams(1024, 0)"));
    // Of the three entries in memory just the one-off is written to the record list, and the
    // template goes to its own value. The two dated copies are in neither.
    EXPECT_EQ(StoredPlan(RecordPlanStore::szRecordingInfo).GetSize(), 1);
    EXPECT_EQ(StoredPlan(RecordPlanStore::szRecordingInfoPeriodicals).GetSize(), 1);
    // The panel goes on showing the copies after the save: they are merged again from the
    // template.
    EXPECT_EQ(CountID(panel->m_RecordingInfo, weekly.GetID()), 2);
    EXPECT_EQ(panel->GetRecordListBox().GetCount(), 3);

    // What the other plug-ins do on that broadcast: the same plan comes back.
    Broadcast(SETBASEPARAM_LEVEL_RELOAD_CONTENT);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 3);

    // Dated copies an older writer left in the record list are dropped on loading.
    CRecordInfoArray withCopies(panel->m_RecordingInfo);
    ASSERT_EQ(RecordPlanStore::SaveList(RecordPlanStore::szRecordingInfo, withCopies), RecordPlanStore::SaveDone);
    ASSERT_TRUE(panel->LoadRecordingInfo(0));
    // This loads the record list alone, without a merge, so the one-off is all that is left.
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 1);
}

TEST_F(PlanStore, AFailedSaveKeepsTheEditsAndTellsNoOneToReload)
{
    Choose(0, 0);
    panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_EPG);
    CRegFile::MarkUnreadable(RecordPlanStore::szRecordingInfo);  // the store refuses this value
    host.ClearRequests();
    EXPECT_FALSE(panel->SaveContent(FALSE));
    // The changed flag must survive a failed save, or the edit would pass for stored and be lost
    // at the next reload.
    EXPECT_TRUE(panel->IsContentChanged());
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    panel->SendMessage(WM_AUFNAHME_SAVE_AND_RESET_CONTENT);
    EXPECT_TRUE(panel->IsContentChanged());
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    // Telling the others to reload now would have them read the old stored plan as if it were the
    // new one.
    EXPECT_FALSE(Logged("PluginReloadParams(1024"));

    // Lifts the mark set above, so the very same message now succeeds, clears the flag and sends
    // the reload request.
    AppProfile::ForgetUnreadable();
    panel->SendMessage(WM_AUFNAHME_SAVE_AND_RESET_CONTENT);
    EXPECT_FALSE(panel->IsContentChanged());
    EXPECT_TRUE(Logged("PluginReloadParams(1024, 1)"));
    EXPECT_EQ(StoredPlan(RecordPlanStore::szRecordingInfo).GetSize(), 1);
}

TEST_F(PlanStore, ADamagedValueIsSetAsideBeforeTheEmptyListIsSaved)
{
    const std::vector<BYTE> damaged = {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0A};
    Store(RecordPlanStore::szRecordingInfoPeriodicals, damaged);
    // Damage in one value does not fail the whole load: the panel starts with an empty list in its
    // place.
    EXPECT_TRUE(panel->LoadContent());
    EXPECT_EQ(panel->m_RecordingInfoPeriodicals.GetSize(), 0);
    std::vector<BYTE> aside;
    for (const CString& name : SettingsValues()) {
        EXPECT_NE(name, CString(u"RecordingInfoPeriodicals"));
        // The part after this prefix varies, so just the beginning of the name is compared. The
        // neighbouring check shows that the plain name is gone, so the bytes were moved and not
        // merely copied.
        if (name.Find(u"RecordingInfoPeriodicals_Unreadable_") == 0) aside = StoredBytes(u"SETTINGS\\" + name);
    }
    // If no value had been set aside, the vector would still be empty and differ from the damaged
    // bytes, so this checks existence and content at once.
    EXPECT_EQ(aside, damaged);
    // The next save writes a plan that reads again.
    EXPECT_TRUE(panel->SaveContent(FALSE));
    // An empty list is stored as 12 bytes and not as an empty or missing value.
    EXPECT_EQ(StoredBytes(RecordPlanStore::szRecordingInfoPeriodicals).size(), 12u);
}

// What a user plans, edits and removes is stored as the program stores it and comes back after a
// quit, each time: the panel goes (as at the exit) and a new one starts in the program's order
// (its level 64, then the host's LoadContent).
TEST_F(PlanStore, APlanTheProgramWroteReadsBackOverEditsAndQuits)
{
    // Quits and starts again: the old panel is released, its window destroyed and the object
    // deleted, in that order, and just the registry carries the plan over. The member pointer is
    // replaced, so the other lambdas and TearDown work on the new panel. A failed assertion leaves
    // this lambda only.
    const auto reopen = [this] {
        panel->BeforeRelease();
        panel->DestroyWindow();
        delete panel;
        panel = new CNuvFormViewAufnahme(nullptr);
        panel->SetResourceInstance(ThisModuleResourceHandle());
        ASSERT_TRUE(panel->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 900, 560), &parent, 4014));
        Broadcast(SETBASEPARAM_LEVEL_ONLY);
        Broadcast(SETBASEPARAM_LEVEL_INITIALIZE);
        ASSERT_TRUE(panel->LoadContent());
        panel->m_nDisplayMode = 0;
        panel->GetModeCombo().SetDisplayMode(0);
        // The guide belonged to the old panel, so the new one needs its own before a step can
        // choose an event.
        BuildGuide();
    };
    // The plan as (channel, title, start, weekly) lines, dated copies left out.
    const auto plan = [this] {
        std::vector<std::string> lines;
        for (CRecordInfoArray* list : {&panel->m_RecordingInfo, &panel->m_RecordingInfoPeriodicals})
            for (int i = 0; i < list->GetSize(); ++i) {
                const CRecordInfo* e = list->GetAt(i);
                // Copies depend on the merge window, so a repeating entry is represented by its
                // template from the second list alone.
                if (list == &panel->m_RecordingInfo && e->IsPeriodical()) continue;
                // An entry without a title is stored under its channel's name.
                const CString title = e->GetTitel().IsEmpty() ? e->GetChannelName() : e->GetTitel();
                // Starts are rounded to whole minutes from kToday, which keeps tiny floating-point
                // differences out of the comparison: 20:30 becomes 1230. After the weekly edit
                // that entry's line ends in "1230 weekly end+7".
                lines.push_back(QString::fromUtf16(e->GetChannelID().GetString()).toStdString() + " " +
                                QString::fromUtf16(title.GetString()).toStdString() + " " +
                                std::to_string(std::lround((e->GetStartTime() - kToday) / kMinute)) +
                                (e->IsPeriodical() ? " weekly" : "") + " end+" + std::to_string(e->GetKorrekturEnd()));
            }
        // Sorted, so that the order of the entries within the lists does not count as a
        // difference.
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const auto unreadable = [] {
        for (const CString& name : SettingsValues())
            if (name.Find(u"_Unreadable_") >= 0) return true;
        return false;
    };
    // Each step changes the plan, saves it as the host does, quits, starts again and compares.
    const struct {
        const char* what;
        std::function<void()> edit;
    } steps[] = {
        {"add from the guide",
         [&] {
             Choose(0, 1);
             panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_EPG);
         }},
        {"add a user's own without a title",
         [&] {
             Choose(1, 0);
             // Starts at 23:30, half an hour after f2 ends, so the later step that adds f2 meets
             // no overlap question. The empty title brings in the case where the channel's name is
             // stored instead.
             tagRECORDINFOMANUAL manual{Today(23, 30), 2 * kMinute, u""};
             panel->SendMessage(WM_RECORD_INFO_MANUAL_APPLY, DlgAnswer::ManualApply, reinterpret_cast<LPARAM>(&manual));
         }},
        {"edit to weekly with a later end",
         [&] {
             CRecordInfo* e = nullptr;
             // At this step the plan holds a single entry on c1, the one added first, so the
             // channel is enough to find it.
             for (int i = 0; i < panel->m_RecordingInfo.GetSize(); ++i)
                 if (panel->m_RecordingInfo.GetAt(i)->GetChannelID() == CString(u"c1"))
                     e = panel->m_RecordingInfo.GetAt(i);
             ASSERT_NE(e, nullptr);
             CRecordInfo answer[2] = {*e, panel->m_LastRecordingInfo};
             answer[0].SetPeriod(CRecordInfo::periodWeekly);
             answer[0].SetKorrekturEnd(7);
             panel->SendMessage(WM_RECORDPROPERTIES_CHANGED, 0, reinterpret_cast<LPARAM>(answer));
         }},
        {"add a second from the guide",
         [&] {
             Choose(1, 1);
             panel->SendMessage(WM_COMMAND, ID_TAPARO_ADD_EPG);
         }},
        {"remove the user's own",
         [&] {
             // Removal acts on the selection, so the entry is looked up by its user-defined mark
             // and selected before the command is sent.
             for (int i = 0; i < panel->m_RecordingInfo.GetSize(); ++i)
                 if (panel->m_RecordingInfo.GetAt(i)->IsUserDefined())
                     ASSERT_GE(panel->GetRecordListBox().SelectRecord(panel->m_RecordingInfo.GetAt(i)), 0);
             panel->SendMessage(WM_COMMAND, ID_TAPARO_REMOVE);
         }},
        {"remove the weekly one",
         [&] {
             // Each of the two dated copies matches, and the last one stays selected. Which one it
             // is does not matter, since removing a copy takes its template along.
             for (int i = 0; i < panel->m_RecordingInfo.GetSize(); ++i)
                 if (panel->m_RecordingInfo.GetAt(i)->IsPeriodical())
                     ASSERT_GE(panel->GetRecordListBox().SelectRecord(panel->m_RecordingInfo.GetAt(i)), 0);
             panel->SendMessage(WM_COMMAND, ID_TAPARO_REMOVE);
         }},
    };
    // Sizes of plan() after each step: one from the guide, two with the user's own, still two
    // after the edit to weekly since a template counts as one line, three with f2, then two and
    // one as entries are removed.
    size_t expectedSize[] = {1, 2, 2, 3, 2, 1};
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.edit();
        // Taken before the save, so a loss while saving would show as well as one while loading.
        const std::vector<std::string> before = plan();
        EXPECT_EQ(before.size(), expectedSize[n++]);
        ASSERT_TRUE(panel->SaveContent(FALSE));
        reopen();
        EXPECT_EQ(plan(), before);
        EXPECT_FALSE(unreadable());
        // A start without a change and a quit keep it as it is.
        reopen();
        EXPECT_EQ(plan(), before);
    }
    // The store's own record of values set aside must be empty too, after all the saves and
    // restarts.
    EXPECT_TRUE(RecordPlanStore::TakeSetAside().empty());
}

TEST_F(PlanStore, TheHostsTypeIsGivenByTheFullReloadOnly)
{
    Add(panel->m_RecordingInfo, Entry(u"c1", u"e1", Today(22, 0), 30));
    // Stored with a type other than the one broadcast below, so it can be told whether the list's
    // type came from the store or from the host.
    panel->m_RecordingInfo.SetReceiverType(BoxTypeNeutrinoHD);
    ASSERT_TRUE(panel->SaveContent(FALSE));
    Broadcast(SETBASEPARAM_LEVEL_RELOAD_CONTENT, [](tagBASEPARAM& b) { b.eReceiverType = BoxTypeEnigma2; });
    EXPECT_EQ(panel->m_RecordingInfo.GetReceiverType(), BoxTypeNeutrinoHD);
    // This level alone only makes the new type known; it is the full load that follows which gives
    // it to both lists.
    Broadcast(SETBASEPARAM_LEVEL_ONLY, [](tagBASEPARAM& b) { b.eReceiverType = BoxTypeEnigma2; });
    panel->LoadContent();
    EXPECT_EQ(panel->m_RecordingInfo.GetReceiverType(), BoxTypeEnigma2);
    EXPECT_EQ(panel->m_RecordingInfoPeriodicals.GetReceiverType(), BoxTypeEnigma2);
}

TEST_F(PlanStore, NothingStoredLeavesAnEmptyPlanAndTheDefaults)
{
    const CRecordInfo defaults = panel->m_LastRecordingInfo;
    EXPECT_TRUE(panel->LoadContent());
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
    EXPECT_EQ(panel->m_RecordingInfoPeriodicals.GetSize(), 0);
    // The same ID shows that the defaults in memory were kept and not replaced by a fresh record.
    EXPECT_EQ(panel->m_LastRecordingInfo.GetID(), defaults.GetID());
}

TEST_F(PlanStore, ReloadsKeepARecordingEntryAndItsState)
{
    // A one-off at 22:00 and today's 22:00 copy of a weekly template, stored at 21:58; ten
    // minutes later both are being recorded.
    host.SetReceiverTime(Today(21, 58));
    Add(panel->m_RecordingInfo, Entry(u"c1", u"e1", Today(22, 0), 30));
    PlanWeekly();
    ASSERT_TRUE(panel->SaveContent(FALSE));
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 3);  // the one-off, today's and next week's copy
    for (int i = 0; i < 2; ++i) {
        // Both 22:00 entries sort before next week's copy, so indexes 0 and 1 are the two that get
        // the recording flag.
        ASSERT_DOUBLE_EQ(panel->m_RecordingInfo.GetAt(i)->GetStartTime(), Today(22, 0));
        panel->m_RecordingInfo.GetAt(i)->SetIsRecording(TRUE);
    }
    // At 22:10 today's copy has already started. A merge beginning at that time would leave it
    // out, so it survives only because an entry being recorded holds the window back.
    host.SetReceiverTime(Today(22, 10));
    const struct {
        const char* what;
        std::function<void()> reload;
    } reloads[] = {
        {"another plug-in's store (1024)", [&] { Broadcast(SETBASEPARAM_LEVEL_RELOAD_CONTENT); }},
        {"level 8", [&] { Broadcast(SETBASEPARAM_LEVEL_HIGH, [](tagBASEPARAM& b) { b.bReceiverOnline = TRUE; }); }},
        {"the host's load (forced)", [&] { panel->LoadContent(); }},
        {"a save and its reload", [&] { panel->SaveContent(FALSE); }},
    };
    // The reloads follow one another on the same panel, so each has to hand on the recording state
    // for the next one to find.
    for (const auto& r : reloads) {
        SCOPED_TRACE(r.what);
        r.reload();
        int recording = 0;
        for (int i = 0; i < panel->m_RecordingInfo.GetSize(); ++i)
            if (panel->m_RecordingInfo.GetAt(i)->GetIsRecording()) ++recording;
        // Two flags and three entries together rule out both a lost state and a doubled copy.
        EXPECT_EQ(recording, 2);
        EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 3);
    }
    // An elapsed entry that never ran is not dropped by the forced load without a word: it stays
    // for the scheduler, which ends it failed and tells the user.
    Add(panel->m_RecordingInfo, Entry(u"c2", u"f1", Today(20, 0), 30));
    panel->SaveContent(FALSE);
    panel->LoadContent();
    EXPECT_NE(panel->m_RecordingInfo.FindRecordInfo(u"c2", u"f1"), nullptr);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 4);
}

TEST_F(PlanStore, OnlyAKnownOtherReceiverTypeWipesThePlan)
{
    Add(panel->m_RecordingInfo, Entry(u"c1", u"e1", Today(22, 0), 30));
    panel->m_RecordingInfo.SetReceiverType(BoxTypeEnigma2);
    PlanWeekly();
    ASSERT_TRUE(panel->SaveContent(FALSE));
    // Sets the type the panel takes as known, against which the types in the broadcasts are
    // compared.
    panel->m_nReceiverType = BoxTypeEnigma2;
    const struct {
        int type;
        int planned;  // entries stored afterwards
    } cases[] = {{0, 1}, {BoxTypeEnigma2, 1}, {BoxTypeNeutrinoHD, 0}};
    // The wiping case stands last, because nothing would be left for another case to check. An
    // unknown type, 0, and the same type must both leave the plan alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Broadcast(SETBASEPARAM_LEVEL_BOXTYPE_CHANGED, [&](tagBASEPARAM& b) { b.eReceiverType = c.type; });
        // Read from the registry and not from the panel: the wipe has to reach both stored values,
        // the one-off as well as the template.
        EXPECT_EQ(StoredPlan(RecordPlanStore::szRecordingInfo).GetSize(), c.planned);
        EXPECT_EQ(StoredPlan(RecordPlanStore::szRecordingInfoPeriodicals).GetSize(), c.planned);
    }
    EXPECT_EQ(panel->m_nReceiverType, BoxTypeNeutrinoHD);
}

// ---- power states ----

TEST_F(PlanPower, TheFirstEntrysDistanceSetsPreparingAndPending)
{
    // Each row sits at the edge of a range. Exactly six minutes ahead is still neither state, one
    // second less is preparing, and below one minute the entry is pending, with preparing switched
    // off again.
    const struct {
        const char* what;
        double ahead;  // corrected start minus receiver time
        const char* preparing;
        const char* pending;
    } cases[] = {
        {"6:00 can hibernate", 6 * kMinute, "PluginEnableDisplayItem(31, 0,", "SetRecordingIsPending(0, \"\")"},
        {"5:59 preparing", 6 * kMinute - kSecond, "PluginEnableDisplayItem(31, 1,", "SetRecordingIsPending(0, \"\")"},
        {"0:59 pending", 59 * kSecond, "PluginEnableDisplayItem(31, 0,", "SetRecordingIsPending(1, \"{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Just the first entry's distance counts, so the one from the previous row must go.
        panel->m_RecordingInfo.RemoveAll();
        // The two minutes added here are taken off again by the start correction of -2. For 59 s
        // ahead the entry starts at 18:02:59 and its corrected start is 18:00:59.
        CRecordInfo next = Entry(u"c1", u"e1", kNow + c.ahead + 2 * kMinute, 30);
        next.SetKorrekturStart(-2);
        Add(panel->m_RecordingInfo, next);
        host.ClearRequests();
        // Done before the broadcast, so the panel hears that nothing is in preparation and no
        // state of the row before carries over.
        host.SetRecordingPreparing(FALSE);
        Broadcast(SETBASEPARAM_LEVEL_ONLY);  // the host is neither pending nor preparing
        panel->CheckPreparingOrPending();
        EXPECT_TRUE(Logged(c.preparing));
        EXPECT_TRUE(Logged(c.pending));
        if (c.pending[25] == '1') EXPECT_TRUE(Logged(QString::fromUtf16(next.GetID().GetString()).toStdString()));
    }
    // While the host records, nothing is changed.
    host.SetRecording(TRUE, u"Film");
    // Clears what the rows above have logged; otherwise the search for the bare request name below
    // would find their entries.
    host.ClearRequests();
    panel->CheckPreparingOrPending();
    EXPECT_FALSE(Logged("SetRecordingIsPending"));
}
