/*
 * Checks what the dialog for overlapping recordings shows and the single message it posts to the
 * panel when it ends. A table pairs each way of ending with the expected wParam, action in the low
 * word and flags in the high word; lParam carries the candidate record. The second test reads the
 * labels, where the times include the corrections.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <memory>

#include "CDlgRecordIntersection.h"
#include "DialogTestSupport.h"
#include "RecordInfoTestUtil.h"

using namespace dlgtest;

namespace {
using DlgRecordIntersection = DialogTest;

// Keep and Discard are sent as IDOK and IDCANCEL, CloseBox posts WM_CLOSE, Replaced opens another
// popup over the first, and Escape goes through the popup's key handling.
enum class Choice { Keep, Discard, CloseBox, Replaced, Escape };
}  // namespace

// Every way the dialog can end, and the one answer each gives.
TEST_F(DlgRecordIntersection, AnswersOnceWithActionAndFlagsForEveryWayItEnds)
{
    // Flag bit 0x0001 repeats the flag passed in, whatever the choice; 0x0002 reports the check
    // box and is set only on Keep. Kind 2 with flag 1 and the box checked thus gives action 2 and
    // flags 0x0003, while the same on Discard gives 0 and 0x0001.
    const struct {
        int mergeKind, flag;
        bool periodicCandidate, autoCorrect;
        Choice choice;
        WORD action, flags;
    } cases[] = {
        {1, 0, false, false, Choice::Keep, 1, 0},
        {1, 0, false, true, Choice::Keep, 1, 0x0002},
        {2, 1, false, false, Choice::Keep, 2, 0x0001},
        {2, 1, true, true, Choice::Keep, 2, 0x0003},
        {2, 0, true, false, Choice::Keep, 2, 0},
        // A periodic candidate offered as new is placed, not added as a one-off.
        {1, 0, true, false, Choice::Keep, 2, 0},
        {1, 0, false, true, Choice::Discard, 0, 0},
        {2, 1, false, true, Choice::Discard, 0, 0x0001},
        {1, 0, false, false, Choice::CloseBox, 0, 0},
        {2, 1, false, false, Choice::Replaced, 0, 0x0001},
        {1, 0, false, true, Choice::Escape, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.mergeKind << " flag " << c.flag << " choice " << static_cast<int>(c.choice));
        panel.answers.clear();
        CRecordInfo first = MakeRecord(u"ch1", u"News", 2026, 12, 14, 20, 0, 15);
        auto candidate = std::make_unique<CRecordInfo>(MakeRecord(u"ch2", u"Crime Night", 2026, 12, 14, 20, 10, 90));
        if (c.periodicCandidate) candidate->SetPeriod(CRecordInfo::periodWeekly);
        // Taken now because the candidate is gone by the time the answer is compared.
        const CString id = candidate->GetID();
        ASSERT_TRUE(CDlgRecordIntersection::Popup(CPoint(300, 300), &first, candidate.get(), candidate.get(), c.mergeKind, c.flag, 0, &panel));
        candidate.reset();  // the caller deletes its candidate at once
        auto* dlg = OpenDialog<CDlgRecordIntersection>();
        ASSERT_NE(dlg, nullptr);
        Child<QCheckBox>(dlg, "autoCorrect")->setChecked(c.autoCorrect);
        switch (c.choice) {
        case Choice::Keep: dlg->SendMessage(WM_COMMAND, IDOK); break;
        case Choice::Discard: dlg->SendMessage(WM_COMMAND, IDCANCEL); break;
        case Choice::CloseBox: ASSERT_TRUE(ClosePopup()); break;
        // The second popup gets no panel, so an answer of its own cannot be counted as one of the
        // first.
        case Choice::Replaced: ASSERT_TRUE(CDlgRecordIntersection::Popup(CPoint(0, 0), &first, &first, &first, 1, 0, 0, nullptr)); break;
        case Choice::Escape: {
            // The key message is handed straight to the filter instead of being posted; TRUE means
            // the popup consumed it.
            MSG msg{dlg->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 1, 0, {0, 0}};
            EXPECT_TRUE(CBGPopupWindow::ActivePopupWindowPreTranslateMessage(&msg));
            break;
        }
        }
        // The replacing popup is still open and would keep the wait below from succeeding.
        if (c.choice == Choice::Replaced) CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        ASSERT_TRUE(WaitPopupGone());
        const auto answers = panel.WaitFor(WM_APPLY_RECORDINFO_INTERSECT);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(LOWORD(answers[0].wParam), c.action);
        EXPECT_EQ(HIWORD(answers[0].wParam), c.flags);
        // The handler's own reading of the flags.
        EXPECT_EQ((HIWORD(answers[0].wParam) & CDlgRecordIntersection::m_nSigAutoCorret) != 0, (c.flags & 0x0002) != 0);
        EXPECT_EQ(HIWORD(answers[0].wParam) & 1, c.flags & 1);
        // dynamic_cast gives nullptr if the object behind lParam is of another type.
        auto* record = dynamic_cast<CRecordInfo*>(reinterpret_cast<CObject*>(answers[0].lParam));
        ASSERT_NE(record, nullptr);
        // The caller's candidate was deleted before the choice was made, so this record must be a
        // copy held by the dialog.
        EXPECT_EQ(record->GetID(), id);
        EXPECT_EQ(record->GetTitel(), CString(u"Crime Night"));
    }
}

TEST_F(DlgRecordIntersection, ShowsTheCandidateOnceAndWhatItOverlaps)
{
    CRecordInfo first = MakeRecord(u"ch1", u"News", 2026, 12, 14, 20, 0, 15);
    CRecordInfo candidate = MakeRecord(u"ch2", u"Crime Night", 2026, 12, 14, 20, 10, 90);
    candidate.SetKorrekturStart(-5);
    candidate.SetKorrekturEnd(10);
    // The candidate is passed in two places, yet it may show up only under "candidate"; hence
    // "other2" must not exist.
    ASSERT_TRUE(CDlgRecordIntersection::Popup(CPoint(400, 300), &first, &candidate, &candidate, 1, 0, 0, &panel));
    auto* dlg = OpenDialog<CDlgRecordIntersection>();
    ASSERT_NE(dlg, nullptr);
    // The window with both corrections: 20:05 to 21:50.
    EXPECT_EQ(Child<QLabel>(dlg, "candidate")->text(), QStringLiteral("Channel ch2 \u2013 Crime Night\n14.12.2026 20:05 \u2013 21:50"));
    EXPECT_EQ(Child<QLabel>(dlg, "other1")->text(), QStringLiteral("Channel ch1 \u2013 News\n14.12.2026 20:00 \u2013 20:15"));
    EXPECT_EQ(Child<QLabel>(dlg, "other2"), nullptr);
    AfxPumpMessages(50);
    SaveScreenshot(CBGPopupWindow::GetActivePopupWindow()->GetWidget(), "CDlgRecordIntersection");
}
