/*
 * Edits a recording's properties through the dialog's widgets and checks the records it posts
 * back. The fixture holds an entry and a set of defaults and passes both by pointer; on OK the
 * answer points to two records, the entry first and the defaults second. Comparing their
 * serialized bytes with an expected copy also catches changes in fields no test names. Cancelling,
 * closing or an incomplete choice must post nothing.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

#include "CDlgRecordProperties.h"
#include "DialogTestSupport.h"
#include "RecordInfoTestUtil.h"

using namespace dlgtest;

namespace {
// Entry and defaults get different corrections and audio values, so a mix-up of the two shows in
// the comparison.
class DlgRecordProperties : public DialogTest {
protected:
    void SetUp() override
    {
        // This override replaces the base's SetUp, which initializes the UI and opens the panel.
        DialogTest::SetUp();
        entry = MakeRecord(u"ch7", u"Football", 2026, 12, 19, 18, 0, 60);
        entry.SetKorrekturStart(-2);
        entry.SetKorrekturEnd(5);
        entry.SetAudioRecord(0);
        entry.SetFirstDefinition(OleDate(2026, 12, 12, 18, 0));
        defaults = CRecordInfo();
        defaults.SetAudioRecord(3);
        defaults.SetKorrekturStart(-1);
        defaults.SetKorrekturEnd(1);
        defaults.SetRecordFormat(REC_OUTSTREAM_MPG);
    }
    // Uses EXPECT because ASSERT works only in functions returning void; callers check the result
    // for nullptr.
    CDlgRecordProperties* Open()
    {
        EXPECT_TRUE(CDlgRecordProperties::Popup(BoxTypeEnigma2, 1, CPoint(400, 300), &entry, &defaults, 0, nullptr, &panel));
        return OpenDialog<CDlgRecordProperties>();
    }
    // Finds the entry by its stored value, so neither the language nor the order of the list
    // matters. findData gives -1 for a value not offered.
    static void Select(CWnd* dlg, const char* combo, int value)
    {
        auto* c = Child<QComboBox>(dlg, combo);
        ASSERT_NE(c, nullptr);
        const int i = c->findData(value);
        ASSERT_GE(i, 0) << combo << " " << value;
        c->setCurrentIndex(i);
    }
    // The two records of the one answer posted.
    const CRecordInfo* Answer()
    {
        // The popup must be gone before the answers are counted; anything but exactly one gives
        // nullptr.
        EXPECT_TRUE(WaitPopupGone());
        const auto answers = panel.WaitFor(WM_RECORDPROPERTIES_CHANGED);
        EXPECT_EQ(answers.size(), 1u);
        if (answers.size() != 1) return nullptr;
        EXPECT_EQ(answers[0].wParam, 0u);
        // Points to the first of two adjacent records, so callers may index 0 and 1 only.
        return reinterpret_cast<const CRecordInfo*>(answers[0].lParam);
    }

    CRecordInfo entry, defaults;
};
}  // namespace

TEST_F(DlgRecordProperties, OkWritesTheEditedFieldsBackAndKeepsEverythingElse)
{
    // Snapshots from before the dialog opens, to show at the end that the caller's records did not
    // change.
    const Bytes entryBefore = RecordBytes(entry), defaultsBefore = RecordBytes(defaults);
    auto* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    Child<QSpinBox>(dlg, "korrStart")->setValue(-10);
    Child<QSpinBox>(dlg, "korrEnd")->setValue(15);
    Select(dlg, "audio", 1);
    Select(dlg, "format", REC_OUTSTREAM_TS);
    Select(dlg, "blockBuster", 2);
    Select(dlg, "period", CRecordInfo::periodWeekly);
    Child<QCheckBox>(dlg, "shutdownPC")->setChecked(true);
    Child<QCheckBox>(dlg, "standby")->setChecked(true);
    Child<QCheckBox>(dlg, "asDefaults")->setChecked(true);
    AfxPumpMessages(50);
    SaveScreenshot(CBGPopupWindow::GetActivePopupWindow()->GetWidget(), "CDlgRecordProperties");
    dlg->SendMessage(WM_COMMAND, IDOK);
    const CRecordInfo* answer = Answer();
    ASSERT_NE(answer, nullptr);

    // Starts as a copy of the entry, so every field not set below must come back unchanged.
    CRecordInfo expected = entry;
    expected.SetKorrekturStart(-10);
    expected.SetKorrekturEnd(15);
    expected.SetAudioRecord(1);
    expected.SetRecordFormat(REC_OUTSTREAM_TS);
    expected.SetBlockBuster(2);
    expected.SetPeriod(CRecordInfo::periodWeekly);
    expected.SetShutdownPC(TRUE);
    expected.SetGotoStandyBy(TRUE);
    EXPECT_EQ(RecordBytes(answer[0]), RecordBytes(expected));
    EXPECT_FALSE(answer[0].GetShutdownBox());

    // Only five of the edited values go into the defaults. The period and the two check boxes
    // belong to the single recording, and the byte comparison fails if they slip in.
    CRecordInfo expectedDefaults = defaults;
    expectedDefaults.SetKorrekturStart(-10);
    expectedDefaults.SetKorrekturEnd(15);
    expectedDefaults.SetAudioRecord(1);
    expectedDefaults.SetRecordFormat(REC_OUTSTREAM_TS);
    expectedDefaults.SetBlockBuster(2);
    EXPECT_EQ(RecordBytes(answer[1]), RecordBytes(expectedDefaults));
    // The caller's records are untouched: only the answer carries the edit.
    EXPECT_EQ(RecordBytes(entry), entryBefore);
    EXPECT_EQ(RecordBytes(defaults), defaultsBefore);
}

TEST_F(DlgRecordProperties, ConfirmingUneditedChangesNothingEvenForValuesTheListsDoNotOffer)
{
    // Two formats combined: the dialog must hand such a value back instead of replacing it with an
    // entry of its list.
    entry.SetRecordFormat(static_cast<tag_rec_outstream>(REC_OUTSTREAM_TS | REC_OUTSTREAM_MPV_MPA));
    entry.SetAudioRecord(7);
    entry.SetPeriod(CRecordInfo::periodDayly);
    entry.SetDaysOfWeek(static_cast<CRecordInfo::_daysOfWeek>(CRecordInfo::dayMonday | CRecordInfo::dayFriday));
    entry.SetShutdownBox(TRUE);
    auto* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    // Monday is day1; Tuesday, not in the set, is day2.
    EXPECT_TRUE(Child<QCheckBox>(dlg, "day1")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(dlg, "day2")->isChecked());
    dlg->SendMessage(WM_COMMAND, IDOK);
    const CRecordInfo* answer = Answer();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(RecordBytes(answer[0]), RecordBytes(entry));
    // Without "use as defaults" the defaults stay as they were.
    EXPECT_EQ(RecordBytes(answer[1]), RecordBytes(defaults));
}

TEST_F(DlgRecordProperties, CancelAndCloseAnswerNothing)
{
    // The answers are not cleared between the rounds, so the check after the loop covers both.
    for (int way = 0; way < 2; ++way) {
        auto* dlg = Open();
        ASSERT_NE(dlg, nullptr);
        Child<QSpinBox>(dlg, "korrEnd")->setValue(30);
        if (way == 0) {
            dlg->SendMessage(WM_COMMAND, IDCANCEL);
        } else {
            ASSERT_TRUE(ClosePopup());
        }
        ASSERT_TRUE(WaitPopupGone());
    }
    // Of looks without waiting; WaitFor would use up its time limit on a message that must not
    // come.
    EXPECT_TRUE(panel.Of(WM_RECORDPROPERTIES_CHANGED).empty());
    EXPECT_EQ(entry.GetKorrekturEnd(), 5);
}

TEST_F(DlgRecordProperties, DailyWithoutDaysCannotBeConfirmedAndNothingSelectedOpensNothing)
{
    auto* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    Select(dlg, "period", CRecordInfo::periodDayly);
    // Clears whatever days are preselected, leaving a daily period without a day.
    for (int d = 0; d < 7; ++d) Child<QCheckBox>(dlg, ("day" + std::to_string(d)).c_str())->setChecked(false);
    QPushButton* ok = nullptr;
    // The control id identifies the button in any language.
    for (QPushButton* b : dlg->GetWidget()->findChildren<QPushButton*>())
        if (b->property("controlId").toInt() == IDOK) ok = b;
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(ok->isEnabled());
    // The command goes past the disabled button, so the dialog itself has to refuse it and stay
    // open.
    dlg->SendMessage(WM_COMMAND, IDOK);
    AfxPumpMessages(20);
    EXPECT_TRUE(panel.Of(WM_RECORDPROPERTIES_CHANGED).empty());
    EXPECT_NE(OpenDialog<CDlgRecordProperties>(), nullptr);
    Child<QCheckBox>(dlg, "day3")->setChecked(true);
    EXPECT_TRUE(ok->isEnabled());
    // Closed first, so that the last check can only see a popup opened for the invalid record.
    ASSERT_TRUE(ClosePopup());

    CRecordInfo none;
    none.SetInvalid();
    EXPECT_FALSE(CDlgRecordProperties::Popup(BoxTypeEnigma2, 1, CPoint(400, 300), &none, &defaults, 0, nullptr, &panel));
    EXPECT_EQ(CBGPopupWindow::GetActivePopupWindow(), nullptr);
}
