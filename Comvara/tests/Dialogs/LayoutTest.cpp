/*
 * Opens six dialogs in turn in each of two UI languages and checks that no visible text is cut
 * off. The fixture sets the language before its panel window opens, so everything created
 * afterwards is built under it. The test fills records, channels and hosts once, then for each
 * dialog opens it, waits for the animation, compares widths with size hints and stores a
 * screenshot. One popup is destroyed before the next opens.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include <functional>
#include <string>

#include "CDlgChooseIP.h"
#include "CDlgChooseSubChannel.h"
#include "CDlgRecInfoManual.h"
#include "CDlgRecordIntersection.h"
#include "CDlgRecordProperties.h"
#include "CDlgShutDown.h"
#include "ChannelArray.h"
#include "DialogTestSupport.h"
#include "RecordInfoTestUtil.h"
#include "Resources.h"

using namespace dlgtest;

namespace {
class DlgLayout : public ::testing::TestWithParam<LANGID> {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        SetUILanguageForTesting(GetParam());
        ASSERT_TRUE(panel.Open());
    }
    void TearDown() override
    {
        // Also covers a test that an ASSERT ended with a popup still open; the popup goes while
        // the panel it was given still exists.
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        SetUILanguageForTesting(0);
    }
    AnswerWnd panel;
};

// Texts a widget cannot show in full: every label, check box and button of the dialog gets at
// least the width it asks for (word-wrapped labels wrap instead).
std::string Clipped(QWidget* root)
{
    // Stays empty when everything fits; otherwise the failing comparison prints the cut texts
    // themselves.
    std::string out;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisible() && !l->wordWrap() && l->width() < l->sizeHint().width()) out += l->text().toStdString() + "; ";
    // QAbstractButton takes in check boxes and push buttons alike; buttons without text have
    // nothing to clip.
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->isVisible() && !b->text().isEmpty() && b->width() < b->sizeHint().width()) out += b->text().toStdString() + "; ";
    return out;
}
}  // namespace

TEST_P(DlgLayout, EveryDialogShowsItsTextsUnclipped)
{
    // a runs 20:00 to 20:15 and b 20:10 to 21:40, so they overlap by five minutes.
    const CRecordInfo a = MakeRecord(u"ch1", u"News", 2026, 12, 14, 20, 0, 15);
    const CRecordInfo b = MakeRecord(u"ch2", u"Crime Night", 2026, 12, 14, 20, 10, 90);
    CChannelArray channels;
    channels.Add(new CChannel(u"bq", u"1:0:1:1", u"Sport 1", u"", COleDateTime(), 0, 0, 0));
    channels.Add(new CChannel(u"bq", u"1:0:1:2", u"Sport 2", u"", COleDateTime(), 0, 0, 0));
    const CNetworkHostArray hosts = {{0xC0A80002, CString(u"receiver")}};
    // Each dialog is opened through a function, so that building the table opens none of them.
    const std::pair<const char*, std::function<BOOL()>> dialogs[] = {
        {"CDlgRecordIntersection", [&] { return CDlgRecordIntersection::Popup(CPoint(400, 300), &a, &b, &b, 2, 1, 0, &panel); }},
        {"CDlgRecordProperties", [&] { return CDlgRecordProperties::Popup(BoxTypeEnigma2, 1, CPoint(400, 300), &b, &a, 0, nullptr, &panel); }},
        {"CDlgRecInfoManual", [&] { return CDlgRecInfoManual::PopupCenter(nullptr, &panel, 0); }},
        {"CDlgShutDown", [&] { return CDlgShutDown::Popup(nullptr, panel.m_hWnd, &panel, FALSE); }},
        {"CDlgChooseSubChannel", [&] { return CDlgChooseSubChannel::Popup(CPoint(400, 300), &panel, u"bq", u"1:0:1:2", channels, 0); }},
        {"CDlgChooseIP", [&] { return CDlgChooseIP::Popup(&panel, CPoint(120, 100), hosts, 0); }},
    };
    for (const auto& [name, open] : dialogs) {
        SCOPED_TRACE(name);
        // A failed ASSERT ends the whole loop, while a clipped text below still lets the remaining
        // dialogs be checked.
        ASSERT_TRUE(open());
        CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(GuiPumpUntil([&] { return popup->IsAnimationDone(); }));
        EXPECT_EQ(Clipped(popup->GetPopupDlg()->GetWidget()), "");
        SaveScreenshot(popup->GetWidget(), (std::string(name) + (GetParam() == 1031 ? "_de" : "_en")).c_str());
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
    }
}

// The generator turns the language id into the test name's suffix, German for 1031 and English for
// 1033.
INSTANTIATE_TEST_SUITE_P(Languages, DlgLayout, ::testing::Values(LANGID(1033), LANGID(1031)),
                         [](const auto& info) { return info.param == 1031 ? std::string("German") : std::string("English"); });
