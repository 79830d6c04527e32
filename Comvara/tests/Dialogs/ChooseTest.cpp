/*
 * Opens the popup choosers for sub-channels, channel history and network hosts, picks a row and
 * checks the message that reaches the panel. Each test follows the same path: fill an array, call
 * Popup, find the dialog and its list, choose, wait until the popup is gone, then read the
 * collected answers. The two channel choosers answer with a pointer to a record of wide strings at
 * fixed offsets, the host chooser with the number itself. Closing without a choice must send
 * nothing.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>

#include "CDlgChooseIP.h"
#include "CDlgChannelHistory.h"
#include "CDlgChooseSubChannel.h"
#include "ChannelArray.h"
#include "DialogTestSupport.h"

using namespace dlgtest;

namespace {
using DlgChoose = DialogTest;

// The wide string at a character offset of a record, as the recording manager reads it.
CString At(LPARAM record, int chars) { return CString(reinterpret_cast<const WCHAR*>(record) + chars); }

// Emits the list's signal directly instead of simulating a double click. The row is made current
// first, so that the current row and the activated item agree.
void Activate(QListWidget* list, int row)
{
    list->setCurrentRow(row);
    emit list->itemActivated(list->item(row));
}
}  // namespace

TEST_F(DlgChoose, SubChannelAnswersTheChosenChannelInTheSwitchRecord)
{
    CChannelArray channels;
    channels.Add(new CChannel(u"bq.sport", u"1:0:1:2B66:3F3:1:C00000:0:0:0:", u"Sport 1", u"sat1",
                              COleDateTime(), 0, 0, 0));
    channels.Add(new CChannel(u"", u"1:0:1:2B67:3F3:1:C00000:0:0:0:", u"Sport 2", u"", COleDateTime(), 0, 0, 0));
    const CString longName(u'N', 300);
    channels.Add(new CChannel(u"", u"1:0:1:2B68:3F3:1:C00000:0:0:0:", longName, u"", COleDateTime(), 0, 0, 0));
    ASSERT_TRUE(CDlgChooseSubChannel::Popup(CPoint(400, 300), &panel, u"bq.tv", u"1:0:1:2b67:3f3:1:c00000:0:0:0:", channels, 0));
    channels.RemoveAll();  // the caller's list goes right after the call
    auto* dlg = OpenDialog<CDlgChooseSubChannel>();
    ASSERT_NE(dlg, nullptr);
    auto* list = Child<QListWidget>(dlg, "list");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 1) << "the current channel, found whatever its case";
    AfxPumpMessages(50);
    SaveScreenshot(CBGPopupWindow::GetActivePopupWindow()->GetWidget(), "CDlgChooseSubChannel");

    // OK takes the current row, which is still row 1 because nothing else was selected.
    dlg->SendMessage(WM_COMMAND, IDOK);
    ASSERT_TRUE(WaitPopupGone());
    auto answers = panel.WaitFor(WM_CHOOSE_SUBCHANNEL);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].wParam, 0u);
    // Offsets count wide characters, not bytes. The id starts at 26, the name at 286, the bouquet
    // at 546 and the last text checked here at 1066.
    EXPECT_EQ(At(answers[0].lParam, 26), CString(u"1:0:1:2B67:3F3:1:C00000:0:0:0:"));
    EXPECT_EQ(At(answers[0].lParam, 286), CString(u"Sport 2"));
    EXPECT_EQ(At(answers[0].lParam, 546), CString(u"bq.tv")) << "a channel without a bouquet takes the given one";
    EXPECT_EQ(At(answers[0].lParam, 1066), CString());

    // A double click chooses too; a name too long for its field is cut and terminated.
    panel.answers.clear();
    CChannelArray again;
    again.Add(new CChannel(u"", u"a", longName, u"", COleDateTime(), 0, 0, 0));
    again.Add(new CChannel(u"bq.own", u"b", u"B", u"19.2E", COleDateTime(), 0, 0, 0));
    ASSERT_TRUE(CDlgChooseSubChannel::Popup(CPoint(400, 300), &panel, u"bq.tv", u"a", again, 0));
    Activate(Child<QListWidget>(OpenDialog<CDlgChooseSubChannel>(), "list"), 0);
    ASSERT_TRUE(WaitPopupGone());
    answers = panel.WaitFor(WM_CHOOSE_SUBCHANNEL);
    ASSERT_EQ(answers.size(), 1u);
    // The name field runs from 286 to 546, so it has 260 places: 259 characters of the 300 and the
    // terminating zero.
    EXPECT_EQ(At(answers[0].lParam, 286), CString(u'N', 259));
    EXPECT_EQ(At(answers[0].lParam, 546), CString(u"bq.tv"));

    // Answers pile up in the panel until they are cleared, and the check for exactly one would
    // count the earlier ones too.
    panel.answers.clear();
    ASSERT_TRUE(CDlgChooseSubChannel::Popup(CPoint(400, 300), &panel, u"bq.tv", u"a", again, 0));
    Activate(Child<QListWidget>(OpenDialog<CDlgChooseSubChannel>(), "list"), 1);
    ASSERT_TRUE(WaitPopupGone());
    answers = panel.WaitFor(WM_CHOOSE_SUBCHANNEL);
    ASSERT_EQ(answers.size(), 1u);
    // The channel's own bouquet wins over the bq.tv passed to Popup, which only fills in when the
    // channel has none.
    EXPECT_EQ(At(answers[0].lParam, 546), CString(u"bq.own"));
    EXPECT_EQ(At(answers[0].lParam, 1066), CString(u"19.2E"));

    // Closed without a choice: no answer. An empty list opens nothing.
    panel.answers.clear();
    ASSERT_TRUE(CDlgChooseSubChannel::Popup(CPoint(400, 300), &panel, u"bq.tv", u"a", again, 0));
    ASSERT_TRUE(ClosePopup());
    // Gives a wrongly sent answer time to arrive; without the pump the check for none could pass
    // too early.
    AfxPumpMessages(20);
    EXPECT_TRUE(panel.Of(WM_CHOOSE_SUBCHANNEL).empty());
    CChannelArray empty;
    EXPECT_FALSE(CDlgChooseSubChannel::Popup(CPoint(400, 300), &panel, u"bq.tv", u"a", empty, 0));
}

TEST_F(DlgChoose, ChannelHistoryAnswersTheChosenEntry)
{
    CChannelArray history;
    history.Add(new CChannel(u"bq.tv", u"tv.a", u"Das Erste", u"", COleDateTime(), 0, 0, 0));
    history.Add(new CChannel(u"bq.tv", u"TV.A", u"ZDF", u"192", COleDateTime(), 0, 0, 0));
    history.Add(new CChannel(u"", u"tv.c", u"arte", u"", COleDateTime(), 0, 0, 0));
    // A search that ignored case, as the sub-channel list uses, would stop at tv.a in row 0
    // instead of TV.A in row 1.
    ASSERT_TRUE(CDlgChannelHistory::Popup(&panel, 400, 300, u"bq.current", u"TV.A", history, 0));
    history.RemoveAll();
    auto* dlg = OpenDialog<CDlgChannelHistory>();
    ASSERT_NE(dlg, nullptr);
    auto* list = Child<QListWidget>(dlg, "list");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 1) << "IDs that differ in case are different channels";
    AfxPumpMessages(50);
    SaveScreenshot(CBGPopupWindow::GetActivePopupWindow()->GetWidget(), "CDlgChannelHistory");
    Activate(list, 2);
    ASSERT_TRUE(WaitPopupGone());
    auto answers = panel.WaitFor(WM_CHOOSE_CHANNELHISTORY);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].wParam, DlgAnswer::HistoryChoiceJoinsHistory);
    EXPECT_EQ(At(answers[0].lParam, 26), CString(u"tv.c"));
    EXPECT_EQ(At(answers[0].lParam, 286), CString(u"arte"));
    // The chosen entry has an empty bouquet, so the one given to Popup is answered.
    EXPECT_EQ(At(answers[0].lParam, 546), CString(u"bq.current"));

    // closed without a choice: no answer; an empty history opens nothing
    panel.answers.clear();
    CChannelArray one;
    one.Add(new CChannel(u"bq", u"x", u"X", u"", COleDateTime(), 0, 0, 0));
    ASSERT_TRUE(CDlgChannelHistory::Popup(&panel, 400, 300, u"bq", u"x", one, 0));
    ASSERT_TRUE(ClosePopup());
    AfxPumpMessages(20);
    EXPECT_TRUE(panel.Of(WM_CHOOSE_CHANNELHISTORY).empty());
    CChannelArray empty;
    EXPECT_FALSE(CDlgChannelHistory::Popup(&panel, 400, 300, u"bq", u"x", empty, 0));
}

TEST_F(DlgChoose, HostListOpensUnderThePointAndAnswersTheNumber)
{
    // The highest byte is the first part of the address: 0x0A000005 reads 10, 0, 0, 5. The second
    // host has no name, and its row shows the address without brackets.
    const CNetworkHostArray hosts = {{0xC0A8B201, CString(u"receiver")}, {0x0A000005, CString()}, {0xC0A8B2FE, CString(u"router")}};
    ASSERT_TRUE(CDlgChooseIP::Popup(&panel, CPoint(150, 120), hosts, 0));
    auto* dlg = OpenDialog<CDlgChooseIP>();
    ASSERT_NE(dlg, nullptr);
    auto* list = Child<QListWidget>(dlg, "list");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("192.168.178.1  (receiver)"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("10.0.0.5"));
    // The geometry is read only after the opening animation, since the popup may not have its
    // final place and size before.
    ASSERT_TRUE(GuiPumpUntil([] { return CBGPopupWindow::GetActivePopupWindow()->IsAnimationDone(); }));
    const QRect g = CBGPopupWindow::GetActivePopupWindow()->GetWidget()->geometry();
    EXPECT_EQ(g.topLeft(), QPoint(150, 120));
    SaveScreenshot(CBGPopupWindow::GetActivePopupWindow()->GetWidget(), "CDlgChooseIP");

    Activate(list, 2);
    ASSERT_TRUE(WaitPopupGone());
    const auto answers = panel.WaitFor(WM_CHOOSE_IP);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].wParam, 0u);
    // LPARAM is signed and may be wider than 32 bits, so the cast compares just the low 32 bits;
    // this address has its top bit set.
    EXPECT_EQ(static_cast<DWORD>(answers[0].lParam), 0xC0A8B2FEu);

    // No hosts: a notice, and taking answers nothing.
    panel.answers.clear();
    // Unlike the two channel choosers, this one opens even for an empty array and returns TRUE. OK
    // then has no host to answer with, and the test closes the popup itself.
    ASSERT_TRUE(CDlgChooseIP::Popup(&panel, CPoint(150, 120), CNetworkHostArray(), 0));
    auto* emptyDlg = OpenDialog<CDlgChooseIP>();
    ASSERT_NE(Child<QLabel>(emptyDlg, "none"), nullptr);
    emptyDlg->SendMessage(WM_COMMAND, IDOK);
    ASSERT_TRUE(ClosePopup());
    AfxPumpMessages(20);
    EXPECT_TRUE(panel.Of(WM_CHOOSE_IP).empty());
}
