// The live window's popups: EPG short info, sleep timer and volume knob on their own; the channel
// choice inside the running program against the receiver simulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListView>
#include <QTest>

#include "AppRun.h"
#include "CoreTools.h"
#include "DlgChooseChannel.h"
#include "DlgEpgInfo.h"
#include "DlgSleepTimer.h"
#include "DlgVolume.h"
#include "LiveTestSupport.h"
#include "NHttpReader.h"
#include "NuvVideoDisplay.h"
#include "Profile.h"
#include "QanvisMessages.h"
#include "ReceiverSim.h"

using namespace livetest;

namespace {
// The owner window stands in for the live window: the popups get it as the receiver of their
// messages, and the tests read from it what was posted.
class LivePopupsTest : public AppRunFixture {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        ASSERT_TRUE(owner.Open());
    }
    void TearDown() override
    {
        // An ASSERT that fails leaves its test at once, perhaps with a popup still open. Closing
        // it here comes before the member owner is destroyed, so the popup does not outlive the
        // window it was given; the pump then lets pending messages run.
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        AfxPumpMessages(20);
    }
    OwnerWnd owner;
};

// A time on one fixed day as an OLE date, which counts in days. Lengths are therefore fractions of
// a day and can be added directly.
double At(int h, int m) { return COleDateTime(2026, 12, 14, h, m, 0).m_dt; }
// A day has 1440 minutes, so 90 * kMinute added to At(20, 15) gives 21:45.
const double kMinute = 1.0 / 1440;
// The program's own key in the test's store.
const char* const kAppKey = "QanvisNG HD\\_Linux";
}  // namespace

// The running event's start and end (start plus its length), its details filtered; without a
// current event only the channel shows; an event with an unusable length shows no end.
TEST_F(LivePopupsTest, EpgShowsTheRunningEventWithItsEnd)
{
    // Tells the two runs of this test apart: the first one starts it again at a ratio of 2 at its
    // end. The second run names its picture differently and, being scaled already, starts no
    // third.
    const bool scaled = qApp->devicePixelRatio() > 1.5;
    CChannel channel(u"bq.tv", u"1:0:19:283D:3FB:1:C00000:0:0:0:", u"Das Erste HD", u"", COleDateTime(), 0, 0, 0);
    CEPGArray* epg = channel.GetEPGArray();
    epg->Add(new CEPG(u"1", At(19, 0), 75 * kMinute, u"Tagesschau & Wetter", u""));
    // Covers the filter and the length together: the quotes go, a doubled ampersand becomes one,
    // and a single one vanishes, which leaves the two blanks in "mehr  noch". The 4000 letters
    // must arrive uncut.
    const CString longDetails =
        CString(u"Ein \"Fall\" f\u00fcr zwei && mehr & noch mehr\nZeile 2 ") + CString(u'x', 4000);
    epg->Add(new CEPG(u"2", At(20, 15), 90 * kMinute, u"Tatort", static_cast<LPCTSTR>(longDetails)));
    // 20:40 lies after the first event, which ends at 20:15 (19:00 plus 75 minutes), and inside
    // the second, which runs until 21:45.
    ASSERT_TRUE(CBGPopupWindow::PopupCenter(new CDlgEpgInfo(&channel, &owner, At(20, 40)), CDlgEpgInfo::IDD, &owner));
    channel.ClearEPGArray();  // the popup has its own copy
    auto* dlg = OpenDialog<CDlgEpgInfo>();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetFieldText(CDlgEpgInfo::IDC_CHANNEL), CString(u"Das Erste HD"));
    EXPECT_EQ(dlg->GetFieldText(CDlgEpgInfo::IDC_TITLE), CString(u"Tatort"));
    EXPECT_EQ(dlg->GetFieldText(CDlgEpgInfo::IDC_START), CCoreTools::GetFormatedTimeString(At(20, 15), 2));
    EXPECT_EQ(dlg->GetFieldText(CDlgEpgInfo::IDC_END), CCoreTools::GetFormatedTimeString(At(21, 45), 2));
    EXPECT_EQ(dlg->GetFieldText(CDlgEpgInfo::IDC_DETAILS),
              CString(u"Ein Fall f\u00fcr zwei & mehr  noch mehr\nZeile 2 ") + CString(u'x', 4000));
    ShotOfPopup(scaled ? "LiveEpgInfo_x2" : "LiveEpgInfo");
    CBGPopupWindow::DestroyActivePopupWindow(FALSE);
    ASSERT_TRUE(WaitPopupGone());

    // Before the first event of the guide the next one shows; after the last none.
    CChannel late(u"bq.tv", u"x", u"Sender", u"", COleDateTime(), 0, 0, 0);
    // The length of 0 is the point of this event: its end has to come out equal to its start.
    late.GetEPGArray()->Add(new CEPG(u"3", At(20, 15), 0, u"Ohne Ende", u"d"));
    // A null start is not compared, and a null end stands for the formatted 20:15. At 23:00 the
    // guide's single event is long over, so the fields read "Static"; at 20:10 it is still to come
    // and is shown.
    struct Case {
        double time;
        const char16_t *title, *start, *end;
    } cases[] = {
        {At(23, 0), u"Static", u"Static", u"Static"},
        {At(20, 10), u"Ohne Ende", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(CBGPopupWindow::PopupCenter(new CDlgEpgInfo(&late, &owner, c.time), CDlgEpgInfo::IDD, &owner));
        auto* d = OpenDialog<CDlgEpgInfo>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetFieldText(CDlgEpgInfo::IDC_CHANNEL), CString(u"Sender"));
        EXPECT_EQ(d->GetFieldText(CDlgEpgInfo::IDC_TITLE), CString(c.title));
        if (c.start) {
            EXPECT_EQ(d->GetFieldText(CDlgEpgInfo::IDC_START), CString(c.start));
        }
        // An event without a length ends where it starts.
        EXPECT_EQ(d->GetFieldText(CDlgEpgInfo::IDC_END),
                  c.end ? CString(c.end) : CCoreTools::GetFormatedTimeString(At(20, 15), 2));
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        ASSERT_TRUE(WaitPopupGone());
    }
    if (!scaled) {
        EXPECT_TRUE(RerunAtScale("2")) << "the EPG popup at a device pixel ratio of 2";
    }
}

// Ok posts the minutes of the chosen line and the box's state at the click, and closes the popup.
TEST_F(LivePopupsTest, SleepTimerPostsMinutesAndShutdownFlag)
{
    struct Case {
        int index;
        bool checked;
        WPARAM wParam;
        LPARAM lParam;
    } cases[] = {{5, true, 1, 90}, {0, false, 0, 0}, {9, true, 1, 300}, {1, false, 0, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Drops the answer of the pass before, so that the count of exactly one below speaks for
        // this click alone.
        owner.posted.clear();
        ASSERT_TRUE(CBGPopupWindow::Popup(CPoint(300, 300), new CDlgSleepTimer(nullptr, &owner), CDlgSleepTimer::IDD,
                                          &owner, TRUE, 0, 0, 0, 1, 3000));
        auto* dlg = OpenDialog<CDlgSleepTimer>();
        ASSERT_NE(dlg, nullptr);
        auto* combo = qobject_cast<QComboBox*>(dlg->m_comboDuration.GetWidget());
        ASSERT_NE(combo, nullptr);
        ASSERT_EQ(combo->count(), 10);
        // The line and the box are checked on each pass, after the pass before has changed them: a
        // choice must not carry over into the next popup.
        EXPECT_EQ(combo->currentIndex(), 0);
        auto* box = dlg->GetWidget()->findChild<QCheckBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isChecked()) << "shutting down is the default";
        // Taken before the case's values are set, so the picture shows the popup as it opens.
        if (c.index == 5 && c.checked) ShotOfPopup("LiveSleepTimer");
        combo->setCurrentIndex(c.index);
        box->setChecked(c.checked);
        QWidget* ok = dlg->GetDlgItem(CDlgSleepTimer::IDC_OK)->GetWidget();
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_TRUE(WaitPopupGone());
        const auto answers = owner.WaitFor(WM_SLEEP_TIMER);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].wParam, c.wParam);
        EXPECT_EQ(answers[0].lParam, c.lParam);
    }
    // Without an owner only the popup closes.
    owner.posted.clear();
    // The dialog gets no owner, while the popup itself still belongs to the test's window. A
    // message sent to the wrong one of the two would therefore show up in the check below.
    ASSERT_TRUE(CBGPopupWindow::Popup(CPoint(300, 300), new CDlgSleepTimer(nullptr, nullptr), CDlgSleepTimer::IDD,
                                      &owner, TRUE, 0, 0, 0, 1, 3000));
    OpenDialog<CDlgSleepTimer>()->SendMessage(WM_COMMAND, CDlgSleepTimer::IDC_OK);
    ASSERT_TRUE(WaitPopupGone());
    EXPECT_TRUE(owner.Of(WM_SLEEP_TIMER).empty());

    // Leading blanks are skipped, a minus sign counts, and text after the digits is ignored. Text
    // that starts with no number gives 0, as do empty and null, and a number too large for an int
    // stops at INT_MAX instead of wrapping.
    struct Number {
        const char16_t* text;
        int value;
    } numbers[] = {{u"90 Minutes", 90}, {u"No Sleep Timer", 0},    {u"  45 Minuten", 45},
                   {u"-5", -5},         {u"99999999999", INT_MAX}, {u"", 0},
                   {nullptr, 0}};
    for (const auto& n : numbers) EXPECT_EQ(CDlgSleepTimer::LeadingNumber(n.text), n.value);
}

// The knob opens at the player's volume on its scale, turning it sets the player's volume, the
// plus and minus keys move it by 10 within 0..100.
TEST_F(LivePopupsTest, VolumeKnobFollowsThePlayer)
{
    const bool scaled = qApp->devicePixelRatio() > 1.5;
    // The knob's 0 to 100 covers the player's 6000 to 10000, 40 units a step: (8000 - 6000) / 40 =
    // 50. Fractions are dropped, so 6039 is still 0, and a volume below 6000 gives a negative
    // value: 0 becomes -150.
    struct Scale {
        int volume, knob;
    } scale[] = {{8000, 50}, {6000, 0}, {10000, 100}, {6039, 0}, {0, -150}};
    for (const auto& s : scale) EXPECT_EQ(CDlgVolume::KnobValueOf(s.volume), s.knob) << s.volume;
    // A value halfway between two halves goes up: 49.75 becomes 50.0 and 49.25 becomes 49.5, while
    // 49.74 stays at 49.5.
    EXPECT_EQ(CDlgVolume::RoundToHalf(49.74), 49.5);
    EXPECT_EQ(CDlgVolume::RoundToHalf(49.75), 50.0);
    EXPECT_EQ(CDlgVolume::RoundToHalf(49.25), 49.5);

    auto* display = new CNuvVideoDisplay(&owner);
    ASSERT_TRUE(display->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 640, 360), &owner, 1));
    // Has to come before the popup opens, because the knob takes its starting value from the
    // player: 8000 shows as 50.
    ASSERT_TRUE(display->m_player.SetVolume(8000));
    ASSERT_TRUE(CBGPopupWindow::Popup(CPoint(300, 300), new CDlgVolume(display, &owner), CDlgVolume::IDD, &owner, FALSE,
                                      0, CBGPopupWindow::ANIMATION_SPEED, 0, 1, 3000));
    auto* dlg = OpenDialog<CDlgVolume>();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->m_nKnobValue, 50);
    EXPECT_EQ(dlg->m_knob.GetGauge()->GetValue(), 50.0);
    ShotOfPopup(scaled ? "LiveVolume_x2" : "LiveVolume");

    // The position is first rounded to a half, then cut to a whole number, then scaled: 49.74
    // becomes 49.5, then 49, and sets 6000 + 49 * 40 = 7960. The low end of the knob sets 6000,
    // not 0.
    struct Turn {
        double pos;
        int knob, volume;
    } turns[] = {{49.74, 49, 7960}, {49.75, 50, 8000}, {100, 100, 10000}, {0.2, 0, 6000}};
    for (const auto& t : turns) {
        dlg->m_knob.TrackTo(t.pos);
        EXPECT_EQ(dlg->m_nKnobValue, t.knob) << t.pos;
        int v = -1;
        EXPECT_TRUE(display->m_player.GetVolume(v));
        EXPECT_EQ(v, t.volume) << t.pos;
    }

    // The keys through the program's way of input: the knob has the focus.
    QWidget* knob = dlg->m_knob.GetWidget();
    // The step of 10 is cut at the limit it moves towards: 95 stops at 100, 5 stops at 0. From
    // -150 minus lands on 0, but plus gives -140, since going up checks just the upper limit.
    // Other keys change nothing.
    struct Key {
        int start;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int knob;
    } keys[] = {{95, Qt::Key_Plus, Qt::NoModifier, 100},    {100, Qt::Key_Plus, Qt::KeypadModifier, 100},
                {5, Qt::Key_Minus, Qt::NoModifier, 0},      {-150, Qt::Key_Minus, Qt::KeypadModifier, 0},
                {-150, Qt::Key_Plus, Qt::NoModifier, -140}, {40, Qt::Key_A, Qt::NoModifier, 40}};
    for (const auto& k : keys) {
        // Written straight into the member, so each key starts from its own value and not from the
        // result of the key before.
        dlg->m_nKnobValue = k.start;
        QTest::keyClick(knob, k.key, k.mods);
        EXPECT_EQ(dlg->m_nKnobValue, k.knob) << k.start << " " << k.key;
    }
    CBGPopupWindow::DestroyActivePopupWindow(FALSE);
    ASSERT_TRUE(WaitPopupGone());

    // Without a display or a volume the knob starts at 0 and turning it touches nothing.
    ASSERT_TRUE(
        CBGPopupWindow::Popup(CPoint(300, 300), new CDlgVolume(nullptr, &owner), CDlgVolume::IDD, &owner, FALSE));
    auto* bare = OpenDialog<CDlgVolume>();
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->m_nKnobValue, 0);
    bare->m_knob.TrackTo(30);
    EXPECT_EQ(bare->m_nKnobValue, 30);
    CBGPopupWindow::DestroyActivePopupWindow(FALSE);
    WaitPopupGone();
    // The first dialog was given a pointer to this display, so the display goes after the popups
    // are closed.
    display->DestroyWindow();
    if (!scaled) {
        EXPECT_TRUE(RerunAtScale("2")) << "the knob at a device pixel ratio of 2";
    }
}

// Inside the running program against the simulator: the popup lists the program's TV bouquets;
// a bouquet whose channels are loaded is not fetched again, an empty one once; a chosen channel
// goes to the owner with wParam 0 in the class's record, combo and list stay disabled, and the
// chosen channel is the marked one.
TEST_F(LivePopupsTest, ChannelPopupFetchesOnceAndPostsTheChoice)
{
    // This state belongs to the reader class, not to an object, and would carry over between
    // program runs in one process. It is reset here and again at the end of the test.
    CNHttpReader::ResetAppQuit();
    CNHttpReader::Reset();
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // The settings must be in the store before the program starts, since its start-up already
    // loads a bouquet from this receiver. The port is known once the simulator has started.
    AppProfile::SetRegistryKey(CString(TextConv::FromUtf8(kAppKey).c_str()));
    CReceiverSettings rs;
    rs.SetReceiverAdress(u"127.0.0.1");
    rs.SetDBoxIP(0x7F000001);
    rs.SetHttpPort(sim.Port());
    rs.SetReceiverMode(0);
    rs.SetChannelSwitchWaitTime(CReceiverSettings::DEFAULT_CHANNEL_SWITCH_TIMEOUT_MIN);
    ASSERT_TRUE(rs.SaveSettings());

    // Counts the channel list requests whose text contains the given part. With "userbouquet" that
    // takes in the start-up's own fetches, so the checks compare with an earlier count.
    auto fetches = [&](const char* bouquet) {
        int n = 0;
        for (const std::string& r : sim.Requests())
            if (r.find("getservices") != std::string::npos && r.find(bouquet) != std::string::npos) ++n;
        return n;
    };
    // An ASSERT that fails inside the body leaves the lambda, not the test. This flag is set near
    // its end and shows that the steps got that far.
    bool checked = false;
    // Lives outside the lambda given to Run, because that lambda returns right after starting the
    // timer, which must go on firing.
    QTimer poll;
    const auto body = [&](CQanvisApp& app) {
        OwnerWnd owner;
        ASSERT_TRUE(owner.Open());
        ASSERT_GT(app.m_TVBouquets.GetCount(), 1);
        const CString current = app.m_strTVBouquetID;
        ASSERT_FALSE(current.IsEmpty());
        CBouquet* loaded = app.m_TVBouquets.FindBouquet(current);
        ASSERT_NE(loaded, nullptr);
        ASSERT_GT(loaded->GetChannels()->GetCount(), 0) << "the start-up loaded the current bouquet";
        const int before = fetches("userbouquet");

        ASSERT_TRUE(
            CBGPopupWindow::Popup(CPoint(400, 300), new CDlgChooseChannel(current, app.m_strTVChannelID, &owner),
                                  CDlgChooseChannel::IDD, &owner, TRUE, 0, CBGPopupWindow::ANIMATION_SPEED, 0, 1, 0));
        auto* dlg = OpenDialog<CDlgChooseChannel>();
        ASSERT_NE(dlg, nullptr);
        auto* combo = qobject_cast<QComboBox*>(dlg->m_comboBouquets.GetWidget());
        ASSERT_EQ(combo->count(), app.m_TVBouquets.GetCount());
        EXPECT_EQ(combo->currentIndex(), app.m_TVBouquets.FindBouquetIndex(current));
        EXPECT_EQ(dlg->m_listChannels.GetCount(), loaded->GetChannels()->GetCount());
        EXPECT_EQ(fetches("userbouquet"), before) << "a loaded bouquet is not fetched again";
        ShotOfPopup(qApp->devicePixelRatio() > 1.5 ? "LiveChooseChannel_x2" : "LiveChooseChannel");

        // Another bouquet, still empty: fetched once, and not again when it is chosen again.
        int other = -1;
        // Keeps the last empty bouquet. It cannot be the current one, whose channels were checked
        // above to be loaded.
        for (int i = 0; i < app.m_TVBouquets.GetCount(); ++i)
            if (app.m_TVBouquets.GetAt(i)->GetChannels()->GetCount() == 0) other = i;
        ASSERT_GE(other, 0);
        const int current_index = combo->currentIndex();
        // Together with the choice after the loop the empty bouquet is chosen three times, with
        // the loaded one in between, yet one request may be added.
        for (int pass = 0; pass < 2; ++pass) {
            combo->setCurrentIndex(other);
            // Qt sends activated for a choice by the user, not for setCurrentIndex, so the test
            // has to emit it to reach the popup's handler.
            emit combo->activated(other);
            combo->setCurrentIndex(current_index);
            emit combo->activated(current_index);
        }
        combo->setCurrentIndex(other);
        emit combo->activated(other);
        CBouquet* fetched = app.m_TVBouquets.GetAt(other);
        // Read right after the signal without waiting: the fetch has to be finished when the
        // handler returns.
        EXPECT_GT(fetched->GetChannels()->GetCount(), 0);
        EXPECT_EQ(fetches("userbouquet"), before + 1) << "an empty bouquet is fetched once";
        ASSERT_EQ(dlg->m_listChannels.GetCount(), fetched->GetChannels()->GetCount());

        // Choose the third channel with the keyboard.
        QWidget* list = dlg->m_listChannels.GetWidget();
        dlg->m_listChannels.SetCurSel(2);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        const auto answers = owner.WaitFor(WM_CHANNEL_CHANGED);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].wParam, 0u);
        // lParam is the address of the class's static record, so the receiver of the message reads
        // shared data and gets no copy of its own.
        ASSERT_EQ(answers[0].lParam, reinterpret_cast<LPARAM>(&CDlgChooseChannel::m_ChannelSwitch));
        const tagCHANNELSWITCH& s = CDlgChooseChannel::m_ChannelSwitch;
        CChannel* chosen = fetched->GetChannels()->GetAt(2);
        EXPECT_EQ(CString(s.szChannelID), CString(chosen->GetID()));
        EXPECT_EQ(CString(s.szChannelName), CString(chosen->GetName()));
        EXPECT_EQ(CString(s.szBouquetID), CString(fetched->GetID()));
        // The record lists the two disabled controls and the popup that asked, so the handler of
        // the message can find them. The popup itself stays open after the choice.
        EXPECT_EQ(s.nDisabledCount, 2u);
        EXPECT_EQ(s.hWndDisabled[0], HwndToHandle(dlg->m_comboBouquets.m_hWnd));
        EXPECT_EQ(s.hWndDisabled[1], HwndToHandle(dlg->m_listChannels.m_hWnd));
        EXPECT_EQ(s.hWndRequest, HwndToHandle(dlg->m_hWnd));
        EXPECT_FALSE(dlg->m_comboBouquets.IsWindowEnabled());
        EXPECT_FALSE(dlg->m_listChannels.IsWindowEnabled());
        EXPECT_TRUE(chosen->IsMarked());
        EXPECT_EQ(dlg->m_strChannelID, CString(chosen->GetID()));
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        WaitPopupGone();
        owner.DestroyWindow();
        checked = true;
        // Posted, not sent: the body returns to the message loop first, and the program then ends
        // by its normal exit command.
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    };
    // The start-up's wait for the receiver ends first; the steps run from the loop itself.
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const std::vector<CString> steps = app.GetStepTrace();
            if (steps.empty() || steps.back() != CString(u"started")) return;
            // Stopped before the body runs, because the body waits for windows and messages, and a
            // timer still firing could enter it a second time.
            poll.stop();
            body(app);
        });
        poll.start(20);
    });
    EXPECT_TRUE(r.during);
    EXPECT_TRUE(checked);
    EXPECT_EQ(r.exitCode, 0);
    CNHttpReader::Reset();
}
