/*
 * Drives the dialog for a manual recording through its child widgets and reads the answer it posts
 * to the panel. One test checks the offered values, edits them and confirms; the other ends the
 * dialog in three ways without confirming. Either way exactly one message is expected, with wParam
 * telling applied (1) from not applied (0).
 */
#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QSpinBox>

#include <cmath>

#include "CDlgRecInfoManual.h"
#include "DialogTestSupport.h"
#include "OleDateTime.h"
#include "RecordInfoTestUtil.h"

using namespace dlgtest;

namespace {
using DlgRecInfoManual = DialogTest;
}  // namespace

TEST_F(DlgRecInfoManual, ApplyPostsStartDurationAndText)
{
    ASSERT_TRUE(CDlgRecInfoManual::PopupCenter(nullptr, &panel, 0));
    auto* dlg = OpenDialog<CDlgRecInfoManual>();
    ASSERT_NE(dlg, nullptr);
    // Without a receiver time the PC's clock is offered, to the minute.
    const QDateTime offered = Child<QDateTimeEdit>(dlg, "start")->dateTime();
    const double now = COleDateTime::GetCurrentTime().m_dt;
    // Dates count in days, so this allows two minutes: cutting the seconds costs up to one, and
    // the clock is read again only after the dialog has opened.
    EXPECT_LT(std::fabs(CComvaraPopupDlg::FromQDateTime(offered) - now), 2.0 / 1440.0);
    EXPECT_EQ(offered.time().second(), 0);
    EXPECT_EQ(Child<QSpinBox>(dlg, "duration")->value(), CDlgRecInfoManual::DEFAULT_MINUTES);

    // The blanks around the text must be gone in the answer.
    Child<QLineEdit>(dlg, "text")->setText(QStringLiteral("  New Year Concert  "));
    Child<QDateTimeEdit>(dlg, "start")->setDateTime(QDateTime(QDate(2026, 12, 31), QTime(22, 45)));
    Child<QSpinBox>(dlg, "duration")->setValue(135);
    AfxPumpMessages(50);
    SaveScreenshot(CBGPopupWindow::GetActivePopupWindow()->GetWidget(), "CDlgRecInfoManual");
    dlg->SendMessage(WM_COMMAND, IDOK);
    ASSERT_TRUE(WaitPopupGone());
    const auto answers = panel.WaitFor(WM_RECORD_INFO_MANUAL_APPLY);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].wParam, 1u);
    // The handler reads a double, a double and a text pointer in this order.
    const auto* rec = reinterpret_cast<const tagRECORDINFOMANUAL*>(answers[0].lParam);
    EXPECT_DOUBLE_EQ(rec->dtStart, OleDate(2026, 12, 31, 22, 45));
    // 135 minutes are 0.09375 of a day.
    EXPECT_NEAR(rec->dtsDuration, 135.0 / 1440.0, 1e-12);
    EXPECT_EQ(CString(rec->pszText), CString(u"New Year Concert"));
}

TEST_F(DlgRecInfoManual, CancelCloseAndReplacementAnswerNotApplyOnce)
{
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        // Each round counts its own answers, so those of the round before must go.
        panel.answers.clear();
        ASSERT_TRUE(CDlgRecInfoManual::PopupCenter(nullptr, &panel, 0));
        auto* dlg = OpenDialog<CDlgRecInfoManual>();
        ASSERT_NE(dlg, nullptr);
        Child<QLineEdit>(dlg, "text")->setText(QStringLiteral("x"));
        if (way == 0) dlg->SendMessage(WM_COMMAND, IDCANCEL);
        if (way == 1) {
            ASSERT_TRUE(ClosePopup());
        }
        if (way == 2) CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        ASSERT_TRUE(WaitPopupGone());
        const auto answers = panel.WaitFor(WM_RECORD_INFO_MANUAL_APPLY);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].wParam, 0u);
        // An answer that applies nothing still has to carry a record with a text pointer that can
        // be read.
        ASSERT_NE(answers[0].lParam, 0);
        EXPECT_NE(reinterpret_cast<const tagRECORDINFOMANUAL*>(answers[0].lParam)->pszText, nullptr);
    }
}
