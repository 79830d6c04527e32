// The record-manager thread in the panel against the receiver simulator and the test host, with
// the receiver time scripted second by second and the test answering the host's blocking start.
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "EPG.h"
#include "TaparoTestPanel.h"

namespace {

constexpr double kSec = 1.0 / 86400.0;

class SchedulerRun : public TaparoPanelTest {
protected:
    // One planned recording of the chosen channel, corrected start S = the returned date (a
    // second entry of another channel is added after it when `second`).
    double Plan(int audio, tag_rec_outstream format, _ReceiverDispalyMode mode = DisplayModeTV, bool second = false)
    {
        Choose(0, 0, 0);
        CChannel* channel = panel->GetChannelList().GetSelectedItem();
        const double start = OleOf(kFirstStart + 3600);
        CEPG epg(u"4711", start, planSeconds > 0 ? planSeconds * kSec : planMinutes / 1440.0, u"Scheduled", u"");
        CRecordInfo entry(channel->GetBouquetID(), channel, &epg, audio, format, mode, u"");
        entry.SetKorrekturStart(0);
        entry.SetKorrekturEnd(0);
        {
            CLocalAutoMutex lock(&panel->m_MutexLockInProc, 0);
            panel->m_RecordingInfo.RemoveAll();
            panel->m_RecordingInfo.Add(new CRecordInfo(entry));
            if (second) {
                CEPG other(u"4712", start, 10.0 / 1440.0, u"Second", u"");
                CRecordInfo entry2(channel->GetBouquetID(), panel->GetChannelList().GetItem(1), &other, audio, format,
                                   mode, u"");
                entry2.SetKorrekturStart(0);
                entry2.SetKorrekturEnd(0);
                panel->m_RecordingInfo.Add(new CRecordInfo(entry2));
            }
        }
        return start;
    }
    int planMinutes = 10;
    int planSeconds = 0;  // when set, the slot's length instead
    int RemoveState()
    {
        CPluginCmdState ui;
        panel->OnUpdateRemove(&ui);
        return ui.enabled;
    }
    // Every message posted so far is handled.
    static bool Drain()
    {
        return GuiPumpUntil([] {
            BOOL pumped = FALSE;
            AfxPumpMessages(0, &pumped);
            return !pumped;
        });
    }
    // The texts of the message boxes on screen; each is answered with OK once read.
    static std::vector<std::string> TakeBoxes()
    {
        std::vector<std::string> texts;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* text = w->findChild<QLabel*>(QStringLiteral("messageText"));
            if (!w->isVisible() || !text || text->window() != w) continue;
            texts.push_back(text->text().toStdString());
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->property("controlId").toUInt() == IDOK) b->click();
        }
        return texts;
    }
    // The late-start notices of a start after the zap at second t after S: it came at t + 1, or
    // at t when the step after the zap's was already under way.
    size_t LateNotices(int t) const
    {
        size_t n = 0;
        for (const int at : {t, t + 1}) {
            char late[128];
            std::snprintf(late, sizeof late,
                          "PluginEnableDisplayItem(6, 0, \"recording started %d:%02d min. late, its beginning is "
                          "missing!\"",
                          at / 60, at % 60);
            n += HostCount(late);
        }
        return n;
    }
    // The panel's string `id` with the entry's title put in.
    std::string Told(UINT id, LPCTSTR title)
    {
        CString format, told;
        if (!panel->LaodMessageString(id, format)) return "string " + std::to_string(id) + " missing";
        told.Format(format, title);
        return QString::fromUtf16(told.GetString()).toStdString();
    }
    // One step at S + t seconds on the test's own thread (no thread runs); posts wait for a pump.
    BOOL StepHere(double s, int t) { return panel->RecordManager(s + t * kSec); }
    size_t HostCount(const std::string& prefix) const { return HostRequests(prefix).size(); }
    // Moves the receiver time to S + t seconds and waits (bounded) for the step of that second.
    bool StepAt(double s, int t)
    {
        const uint64_t before = panel->GetRecordManagerStepCount();
        host.SetReceiverTime(s + t * kSec);
        return GuiPumpUntil([&] { return panel->GetRecordManagerStepCount() > before; });
    }
    CRecordInfo Entry(int i = 0)
    {
        CRecordInfo copy;
        panel->m_RecordingInfo.GetElementAt(copy, i);
        return copy;
    }
    // A saved entry whose box sleeps, recording notices on: the thread runs from S - 55 s through
    // the wake-up's seconds to S - 46 s. 0 when a step failed, else S.
    double RunAsleepThroughTheWakeUp()
    {
        host.BaseParamTemplate().bNotifyRecording = TRUE;
        host.BaseParamTemplate().bReceiverOnline = TRUE;
        Level(SETBASEPARAM_LEVEL_ONLY);
        const double s = Plan(1, REC_OUTSTREAM_TS);
        if (!panel->SaveRecordingInfo()) return 0;
        host.SetReceiverAwake(FALSE);
        sim->SetStandby(true);
        host.SetReceiverTime(s - 55 * kSec);
        panel->SetRecordManagerPollForTesting(1);
        if (!panel->StartRecordManager()) return 0;
        for (int t = -54; t <= -46; ++t)
            if (!StepAt(s, t)) return 0;
        return s;
    }
    // The thread runs from S - 6 s to the start at S - 4 s, whose request then waits for the test.
    bool RunToTheStart(double s)
    {
        host.SetReceiverTime(s - 6 * kSec);
        panel->SetRecordManagerPollForTesting(1);
        if (!panel->StartRecordManager() || !StepAt(s, -5)) return false;
        host.SetReceiverTime(s - 4 * kSec);
        return GuiPumpUntil([&] { return host.WaitForRecordRequest(17, 0); });
    }
    // Marks the entry noticed, woken and, when `zapped`, switched.
    void Advance(int i, bool zapped)
    {
        CLocalAutoMutex lock(&panel->m_MutexLockInProc, 0);
        CRecordInfo e = Entry(i);
        e.SetChannelChangeSignaled(1);
        e.SetWakedUp(1);
        e.SetChannelChanged(zapped ? 1 : 0);
        panel->m_RecordingInfo.UpdateElement(&e);
    }

    // The host stores the plug-ins' content and tells them the box is gone; its receiver clock
    // runs on from S + t when `clockRuns`.
    void LoseTheBox(double s, int t, bool clockRuns)
    {
        panel->SaveContent(FALSE);
        host.BaseParamTemplate().bReceiverOnline = FALSE;
        if (clockRuns) host.RunReceiverClock(s + t * kSec);
        Level(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND);
        ASSERT_FALSE(panel->IsRecordManagerRunning());
    }
    // The box answers, the host finds it at S + t (the clock set again) and wakes the plug-ins.
    void FindTheBox(double s, int t, uint16_t port)
    {
        ASSERT_TRUE(sim->Start(port)) << sim->LastError();
        host.SetReceiverTime(s + t * kSec);
        host.BaseParamTemplate().bReceiverOnline = TRUE;
        Level(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP);
        ASSERT_TRUE(panel->IsRecordManagerRunning());
        ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
        // The thread counts its steps anew: its first one, in this second, is the only one.
        ASSERT_TRUE(GuiPumpUntil([&] { return panel->GetRecordManagerStepCount() == 1; }));
    }
    // The next box shown, with the receiver time it came at.
    std::vector<std::string> NextBox(double& at)
    {
        if (!GuiPumpUntil(MessageBoxVisible)) return {"no box"};
        at = host.GetReceiverTime();
        return TakeBoxes();
    }

    // With the plan empty the thread steps once and then sleeps while the receiver clock moves
    // on; `arrive` brings the planned entry back, which wakes it at once (in the same receiver
    // second), and the recording then starts at S - 4 s.
    void SleepsUntilTheEntryArrives(const std::function<void(const CRecordInfo&)>& arrive)
    {
        const double s = Plan(1, REC_OUTSTREAM_TS);
        const CRecordInfo planned = Entry();
        ASSERT_TRUE(panel->SaveRecordingInfo());
        {
            CLocalAutoMutex lock(&panel->m_MutexLockInProc, 0);
            panel->m_RecordingInfo.RemoveAll();
        }
        host.SetReceiverTime(s - 70 * kSec);
        panel->SetRecordManagerPollForTesting(1);
        ASSERT_TRUE(panel->StartRecordManager());
        ASSERT_TRUE(GuiPumpUntil([&] { return panel->GetRecordManagerStepCount() == 1; }));
        for (int t = -69; t <= -65; ++t) {
            host.SetReceiverTime(s + t * kSec);
            AfxPumpMessages(100);  // a polling loop steps within a few milliseconds
        }
        EXPECT_EQ(panel->GetRecordManagerStepCount(), 1u);
        arrive(planned);
        ASSERT_TRUE(GuiPumpUntil([&] { return panel->GetRecordManagerStepCount() == 2; }));
        for (int t = -64; t <= -5; ++t) ASSERT_TRUE(StepAt(s, t)) << t;
        EXPECT_TRUE(Entry().GetChannelChanged());
        EXPECT_EQ(HostCount("PluginStartRecord"), 0u);
        host.SetReceiverTime(s - 4 * kSec);
        ASSERT_TRUE(GuiPumpUntil([&] { return host.WaitForRecordRequest(17, 0); }));
        host.SignalStarted();
        ASSERT_TRUE(GuiPumpUntil([&] { return Entry().GetIsRecording() != FALSE; }));
        panel->DoStopRecordManager();
    }
};

}  // namespace

TEST_F(SchedulerRun, Enigma2RecordingFromNoticeToStop)
{
    const double s = Plan(1, REC_OUTSTREAM_TS);
    host.SetReceiverTime(s - 70 * kSec);
    panel->SetRecordManagerPollForTesting(1);
    std::atomic<int> starts{0};
    host.SetRecordRequestHandler([&](int action) {
        if (action == 17) ++starts;
    });
    ASSERT_TRUE(panel->StartRecordManager());
    for (int t = -70; t <= -5; ++t) ASSERT_TRUE(StepAt(s, t)) << t;
    EXPECT_TRUE(Entry().GetChannelChangeSignaled());
    EXPECT_TRUE(Entry().IsWakedUp());
    EXPECT_TRUE(Entry().GetChannelChanged());
    EXPECT_FALSE(Entry().IsSignaledFailed());
    EXPECT_EQ(HostRequests("SetRecoringIsPending").size() + HostRequests("SetRecordingIsPending").size(), 1u);

    // S-4: the start waits for the host's answer.
    host.SetReceiverTime(s - 4 * kSec);
    ASSERT_TRUE(GuiPumpUntil([&] { return host.WaitForRecordRequest(17, 0); }));
    host.SignalStarted();
    ASSERT_TRUE(GuiPumpUntil([&] { return Entry().GetIsRecording() != FALSE; }));
    // The host tells its handler after it shows the request as waiting: wait for that too.
    EXPECT_TRUE(GuiPumpUntil([&] { return starts.load() >= 1; }));
    EXPECT_EQ(starts.load(), 1);
    EXPECT_FALSE(Entry().IsSignaledFailed());
    ASSERT_EQ(HostRequests("PluginStartRecord").size(), 1u);
    EXPECT_NE(HostRequests("PluginStartRecord")[0].find("\"Scheduled\""), std::string::npos);

    // One stop, on the first step after the end.
    for (int t = 10 * 60 - 2; t <= 10 * 60 + 2; ++t) ASSERT_TRUE(StepAt(s, t)) << t;
    EXPECT_TRUE(Entry().IsRecordingFinished());
    EXPECT_FALSE(Entry().IsRecordingFailed());
    panel->DoStopRecordManager();
    EXPECT_FALSE(panel->IsRecordManagerRunning());
}

TEST_F(SchedulerRun, RefusedStartIsFailedAndStopped)
{
    const double s = Plan(1, REC_OUTSTREAM_TS);
    Advance(0, true);
    ASSERT_TRUE(RunToTheStart(s));
    host.SignalAborted();
    ASSERT_TRUE(GuiPumpUntil([&] { return Entry().IsRecordingFinished() != FALSE; }));
    EXPECT_TRUE(Entry().IsRecordingFailed());
    EXPECT_TRUE(Entry().IsSignaledFailed());
    panel->DoStopRecordManager();
}

// Enigma 1: the PID refreshes read without the PMT, the start wants it and gets it from the
// receiver client's cache; the grab list is video, stereo and PMT. The box has one tuner: the
// TV/radio combo is locked from the notice on and the five lists and combos are off after the
// start, until the recording's stop handling gives them back.
TEST_F(SchedulerRun, Enigma1StartCarriesThePMTAndLocksThePanel)
{
    Restart(ReceiverSim::Family::Enigma1);
    host.BaseParamTemplate().bNotifyRecording = TRUE;
    Level(SETBASEPARAM_LEVEL_ONLY);
    const double s = Plan(1, REC_OUTSTREAM_TS);
    host.SetReceiverTime(s - 56 * kSec);
    panel->SetRecordManagerPollForTesting(1);
    ASSERT_TRUE(panel->StartRecordManager());
    for (int t = -55; t <= -5; ++t) ASSERT_TRUE(StepAt(s, t)) << t;
    ASSERT_TRUE(Entry().GetChannelChanged());
    EXPECT_EQ(panel->m_nNoticeComboLocks.load(), 1);
    EXPECT_TRUE(GuiPumpUntil([&] { return !panel->GetModeCombo().IsWindowEnabled(); }));

    host.SetReceiverTime(s - 4 * kSec);
    ASSERT_TRUE(GuiPumpUntil([&] { return host.WaitForRecordRequest(17, 0); }));
    const tagPIDINFO request = host.GetStoredRequest();
    host.SignalStarted();
    ASSERT_TRUE(GuiPumpUntil([&] { return Entry().GetIsRecording() != FALSE; }));
    EXPECT_EQ(request.wPIDCount, 2);
    EXPECT_EQ(CString(request.szPID[0]), CString(u"101"));
    EXPECT_EQ(CString(request.szPID[1]), CString(u"102"));
    EXPECT_EQ(CString(request.szPID[2]), CString(u"100"));
    EXPECT_EQ(CString(request.szTitle), CString(u"Scheduled"));
    // The request carries the entry's own record format beside the output format.
    EXPECT_EQ(request.nOutputFormat, REC_OUTSTREAM_TS);
    EXPECT_EQ(request.nRecordFormat, REC_OUTSTREAM_TS);
    EXPECT_TRUE(GuiPumpUntil([&] { return !panel->GetChannelList().IsWindowEnabled(); }));
    for (CWnd* w :
         std::initializer_list<CWnd*>{&panel->GetChannelList(), &panel->GetBouquetCombo(), &panel->GetModeCombo(),
                                      &panel->GetEPGList(), &panel->GetRecordListBox()})
        EXPECT_FALSE(w->IsWindowEnabled());
    EXPECT_EQ(HostCount("PluginEnableDisplayItem(6, 0, \"recording successfull started!\""), 1u);
    panel->DoStopRecordManager();
    EXPECT_TRUE(panel->ReleaseNoticeComboLock());
    EXPECT_FALSE(panel->ReleaseNoticeComboLock());
    EXPECT_TRUE(GuiPumpUntil([&] { return panel->GetModeCombo().IsWindowEnabled() != FALSE; }));
}

// Receiver and panel in TV, the entry in radio: one mode request, none more while it waits for
// the UI thread, and no zap before it was handled.
TEST_F(SchedulerRun, OneModeRequestOnAMismatchAndNoZapBeforeIt)
{
    const double s = Plan(1, REC_OUTSTREAM_TS, DisplayModeRadio);
    Advance(0, false);
    panel->SetRecordManagerPollForTesting(1);
    host.ClearRequests();
    sim->ClearRequests();
    for (int t = -44; t <= -40; ++t) ASSERT_TRUE(StepHere(s, t));
    EXPECT_TRUE(panel->m_bDisplayModeChangePending.load());
    EXPECT_EQ(SimRequests("/web/zap"), 0u);
    EXPECT_FALSE(Entry().GetChannelChanged());
    EXPECT_EQ(HostCount("PluginEnableDisplayItem(5, "), 0u);
    // The UI thread handles the one request (a radio entry closes the live view first).
    AfxPumpMessages(50);
    EXPECT_FALSE(panel->m_bDisplayModeChangePending.load());
    EXPECT_EQ(HostCount("PluginEnableDisplayItem(5, "), 1u);
}

// Two entries due in the same second: the first in plan order takes the stage that ends the
// step, the second follows one step later.
TEST_F(SchedulerRun, TwoEntriesDueTogetherAdvanceOneStepApart)
{
    const double s = Plan(1, REC_OUTSTREAM_TS, DisplayModeTV, true);
    panel->SetRecordManagerPollForTesting(1);
    ASSERT_TRUE(StepHere(s, -53));
    EXPECT_TRUE(Entry(0).GetChannelChangeSignaled());
    EXPECT_FALSE(Entry(1).GetChannelChangeSignaled());
    ASSERT_TRUE(StepHere(s, -52));
    EXPECT_TRUE(Entry(1).GetChannelChangeSignaled());
    // The wake-up likewise: first entry, then the second.
    ASSERT_TRUE(StepHere(s, -44));
    EXPECT_TRUE(Entry(0).IsWakedUp());
    EXPECT_FALSE(Entry(1).IsWakedUp());
    ASSERT_TRUE(StepHere(s, -43));
    EXPECT_TRUE(Entry(0).GetChannelChanged());
    EXPECT_FALSE(Entry(1).IsWakedUp());
    ASSERT_TRUE(StepHere(s, -42));
    EXPECT_TRUE(Entry(1).IsWakedUp());
}

// A second the receiver time's hand-over skipped held the first PID refresh: the next step reads
// the PIDs, once.
TEST_F(SchedulerRun, TheStepAfterASkippedSecondCatchesUpItsPidRefresh)
{
    const double s = Plan(1, REC_OUTSTREAM_TS);
    Advance(0, true);
    ASSERT_TRUE(StepHere(s, -21));
    ASSERT_TRUE(StepHere(s, -20));
    sim->ClearRequests();
    ASSERT_TRUE(StepHere(s, -18));
    const size_t read = SimRequests("/web/getaudiotracks");
    EXPECT_GE(read, 1u);
    ASSERT_TRUE(StepHere(s, -17));
    EXPECT_EQ(SimRequests("/web/getaudiotracks"), read);
    EXPECT_FALSE(Entry().IsSignaledFailed());
}

// The receiver refuses to wake, or drops every wake-up without an answer (it still sleeps): the
// wake-up is tried again on each step, the box asked first. At the start the user is told once, in
// a box that stays, naming the entry, whatever the notice setting (the sleeping box is not asked to
// show it), that it has not started and is tried until its end; from then on the entry may be
// removed and the box is asked at a calm pace. Left in the plan, nothing is started and exactly
// one stop (overdue, failed) follows after the end, with a box saying it did not start; the host's
// stop notice then tells the failure in the message pane when notices are on. The host is never
// told that the receiver woke.
namespace {
using WakeUpCase = std::tuple<ReceiverSim::FaultKind, bool>;  // the fault; notices on
class SchedulerRunWakeUp : public SchedulerRun, public ::testing::WithParamInterface<WakeUpCase> {};
}  // namespace

TEST_P(SchedulerRunWakeUp, ABoxThatNeverWakesIsToldAtTheStartTriedCalmlyAndFailedAtTheEnd)
{
    const auto [fault, notices] = GetParam();
    const double s = Plan(1, REC_OUTSTREAM_TS);
    panel->SetRecordManagerPollForTesting(1);
    host.BaseParamTemplate().bNotifyRecording = notices ? TRUE : FALSE;
    Level(SETBASEPARAM_LEVEL_ONLY);
    host.SetReceiverAwake(FALSE);
    sim->SetFault({fault, "/web/powerstate", 0, 0, 0, 500});
    ASSERT_TRUE(StepHere(s, -53));
    ASSERT_TRUE(StepHere(s, -44));
    EXPECT_EQ(SimRequests("/web/powerstate?newstate=4"), 1u);
    EXPECT_FALSE(Entry().IsSignaledFailed());
    EXPECT_FALSE(Entry().IsWakedUp());
    host.ClearRequests();
    sim->ClearRequests();
    const std::string failed = "PluginEnableDisplayItem(6, 0, \"Recording failed ...\"";
    for (int t = -43; t < 0; t += 7) ASSERT_TRUE(StepHere(s, t));
    EXPECT_FALSE(Entry().IsSignaledFailed());
    // Asked, then woken again, on each step.
    EXPECT_EQ(SimRequests("/web/powerstate?newstate=4"), 7u);
    EXPECT_EQ(SimRequests("/web/powerstate "), 7u);
    ASSERT_TRUE(Drain());
    EXPECT_TRUE(TakeBoxes().empty());
    host.SetReceiverTime(s - kSec);
    EXPECT_EQ(RemoveState(), 0);

    // The start: tried once more, then told; nothing failed yet.
    ASSERT_TRUE(StepHere(s, 0));
    EXPECT_EQ(SimRequests("/web/powerstate?newstate=4"), 8u);
    EXPECT_FALSE(Entry().IsSignaledFailed());
    EXPECT_FALSE(Entry().IsWakedUp());
    EXPECT_EQ(HostCount(failed), 0u);
    ASSERT_TRUE(GuiPumpUntil(MessageBoxVisible));
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Told(4177, u"Scheduled")});
    EXPECT_EQ(SimRequests("/web/message"), 0u);
    host.SetReceiverTime(s);
    panel->GetRecordListBox().FillRecordList(&panel->m_RecordingInfo);
    ASSERT_GE(panel->GetRecordListBox().SelectRecord(panel->m_RecordingInfo.GetAt(0)), 0);
    EXPECT_EQ(RemoveState(), 1);
    // A step each second for a minute: one try each 15 s.
    for (int t = 1; t <= 59; ++t) ASSERT_TRUE(StepHere(s, t));
    EXPECT_EQ(SimRequests("/web/powerstate?newstate=4"), 11u);
    for (int t = 60; t <= 10 * 60 + 7; t += 7) ASSERT_TRUE(StepHere(s, t));
    EXPECT_LE(SimRequests("/web/powerstate?newstate=4"), 11u + (10 * 60 - 60) / 15 + 1);
    EXPECT_EQ(SimRequests("/web/zap"), 0u);
    EXPECT_EQ(HostCount("PluginStartRecord"), 0u);
    EXPECT_EQ(HostCount("PluginStopRecord"), 1u);
    EXPECT_TRUE(Entry().IsRecordingFinished());
    EXPECT_TRUE(Entry().IsRecordingFailed());
    EXPECT_FALSE(host.IsReceiverAwake());
    // Told once more at the end, that it did not start.
    ASSERT_TRUE(GuiPumpUntil(MessageBoxVisible));
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Told(4176, u"Scheduled")});
    // The host's stop notice tells the failure as for any failed recording.
    panel->OnStopRecord();
    EXPECT_EQ(HostCount(failed), notices ? 1u : 0u);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
    ASSERT_TRUE(Drain());
    EXPECT_TRUE(TakeBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Reply, SchedulerRunWakeUp,
                         ::testing::Combine(::testing::Values(ReceiverSim::FaultKind::WrongStatus,
                                                              ReceiverSim::FaultKind::CloseWithoutReply),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<WakeUpCase>& info) {
                             const bool refused = std::get<0>(info.param) == ReceiverSim::FaultKind::WrongStatus;
                             return std::string(refused ? "Refused" : "Dropped") +
                                    (std::get<1>(info.param) ? "" : "NoticesOff");
                         });

// The box in standby holds the first wake-up past the reader's time-out, then answers everything:
// it ignored the request and sleeps on (asked, it is woken again), or it woke slowly (asked, it is
// up and not woken twice). Either way the entry is zapped and started at its start.
namespace {
class SchedulerRunHeldWakeUp : public SchedulerRun, public ::testing::WithParamInterface<bool> {};
}  // namespace

TEST_P(SchedulerRunHeldWakeUp, AWakeUpHeldOnceStillRecordsAtTheStart)
{
    const bool sleepsOn = GetParam();
    const double s = Plan(1, REC_OUTSTREAM_TS);
    host.SetReceiverAwake(FALSE);
    sim->SetStandby(true);
    sim->SetFault({ReceiverSim::FaultKind::Stall, "/web/powerstate?newstate=4", 1});
    ASSERT_TRUE(StepHere(s, -53));
    ASSERT_TRUE(StepHere(s, -44));
    EXPECT_FALSE(Entry().IsSignaledFailed());
    EXPECT_FALSE(Entry().IsWakedUp());
    EXPECT_FALSE(host.IsReceiverAwake());
    if (sleepsOn) sim->SetStandby(true);
    ASSERT_TRUE(StepHere(s, -43));
    EXPECT_TRUE(Entry().IsWakedUp());
    EXPECT_TRUE(host.IsReceiverAwake());
    EXPECT_FALSE(sim->InStandby());
    EXPECT_EQ(SimRequests("/web/powerstate?newstate=4"), sleepsOn ? 2u : 1u);
    ASSERT_TRUE(StepHere(s, -42));
    EXPECT_TRUE(Entry().GetChannelChanged());
    EXPECT_GE(SimRequests("/web/zap"), 1u);
    ASSERT_TRUE(RunToTheStart(s));
    host.SignalStarted();
    ASSERT_TRUE(GuiPumpUntil([&] { return Entry().GetIsRecording() != FALSE; }));
    panel->DoStopRecordManager();
    EXPECT_FALSE(Entry().IsSignaledFailed());
    EXPECT_EQ(HostCount("PluginStartRecord"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Box, SchedulerRunHeldWakeUp, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SleepsOn" : "WokeSlowly");
                         });

// The box went to standby by its own remote control while the program held it awake, and the
// planned entry's wake-ups are refused (it sleeps on). Once a step has asked the box and heard
// that it sleeps, the Standby / Online button (its plug-in on the same host) shows it asleep,
// whether that answer comes before the start or at it.
TEST_F(SchedulerRun, TheStandbyButtonShowsTheSleepTheWakeUpStageHeard)
{
    struct ToggleUI : CCmdUI {
        int checked = -1;
        void SetCheck(int check) override { checked = check; }
    };
    ASSERT_GE(host.AddPlugin(u"" QANVIS_PLUGIN_DIR "/Extrano.so", parent.GetSafeHwnd()), 0);
    const auto checked = [&] {
        ToggleUI ui;
        host.UpdateCommand(10201, ui);
        return ui.checked;
    };
    const struct {
        const char* name;
        int firstWakeUp, firstAnswer;  // seconds from the start
    } cases[] = {{"before the start", -44, -43}, {"at the start", -1, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double s = Plan(1, REC_OUTSTREAM_TS);
        host.SetReceiverAwake(TRUE);
        host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
        sim->SetStandby(true);
        sim->SetMissing({"/web/powerstate?newstate=4"});  // the wake-up is refused, the box sleeps on
        EXPECT_EQ(checked(), 1);
        ASSERT_TRUE(StepHere(s, -53));
        ASSERT_TRUE(StepHere(s, c.firstWakeUp));  // refused, nothing heard yet
        EXPECT_TRUE(host.IsReceiverAwake());
        sim->ClearRequests();
        ASSERT_TRUE(StepHere(s, c.firstAnswer));  // asked first: it sleeps; woken again, refused again
        EXPECT_EQ(SimRequests("/web/powerstate "), 1u);
        EXPECT_FALSE(host.IsReceiverAwake());
        EXPECT_TRUE(GuiPumpUntil([&] { return checked() == 0; }));
        sim->SetMissing({});
    }
}

// A failed entry, or one whose box has not answered by its start, is removed by the user before
// its end: it leaves the plan, the host's pending state its notice set is given back, and nothing
// more comes for it afterwards, neither a wake-up nor a stop. Before its start a waiting entry stays.
TEST_F(SchedulerRun, AFailedOrOverdueEntryCanBeRemovedBeforeItsEnd)
{
    auto pending = [&] {
        const std::vector<std::string> told = HostRequests("SetRecordingIsPending");
        return told.empty() ? std::string() : told.back();
    };
    for (const bool failed : {true, false}) {
        SCOPED_TRACE(failed ? "failed" : "waiting for its box past its start");
        Restart(ReceiverSim::Family::Enigma2);
        const double s = Plan(1, REC_OUTSTREAM_TS);
        ASSERT_TRUE(StepHere(s, -53));
        EXPECT_EQ(pending().rfind("SetRecordingIsPending(1", 0), 0u) << pending();
        if (failed) {
            CLocalAutoMutex lock(&panel->m_MutexLockInProc, 0);
            CRecordInfo e = Entry();
            e.SetSignaledFailed(1);
            panel->m_RecordingInfo.UpdateElement(&e);
        } else {
            sim->SetFault({ReceiverSim::FaultKind::WrongStatus, "/web/powerstate", 0, 0, 0, 500});
            for (const int t : {-44, -1}) ASSERT_TRUE(StepHere(s, t));
            host.SetReceiverTime(s - kSec);
            panel->GetRecordListBox().FillRecordList(&panel->m_RecordingInfo);
            ASSERT_GE(panel->GetRecordListBox().SelectRecord(panel->m_RecordingInfo.GetAt(0)), 0);
            EXPECT_EQ(RemoveState(), 0);
            ASSERT_TRUE(StepHere(s, 0));
            host.SetReceiverTime(s + kSec);
            // Noticed, not woken, not failed: it waits for the box.
            ASSERT_TRUE(Entry().GetChannelChangeSignaled());
            ASSERT_FALSE(Entry().IsWakedUp());
            ASSERT_FALSE(Entry().IsSignaledFailed());
        }
        panel->GetRecordListBox().FillRecordList(&panel->m_RecordingInfo);
        ASSERT_GE(panel->GetRecordListBox().SelectRecord(panel->m_RecordingInfo.GetAt(0)), 0);
        EXPECT_EQ(RemoveState(), 1);
        panel->SendMessage(WM_COMMAND, ID_TAPARO_REMOVE);
        EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
        EXPECT_EQ(pending().rfind("SetRecordingIsPending(0", 0), 0u) << pending();
        host.ClearRequests();
        sim->ClearRequests();
        for (int t = 1; t <= 10 * 60 + 3; t += 61) ASSERT_TRUE(StepHere(s, t));
        EXPECT_EQ(HostCount("PluginStopRecord"), 0u);
        EXPECT_EQ(SimRequests("/web/powerstate"), 0u);
        ASSERT_TRUE(Drain());
        TakeBoxes();
    }
}

// The channel switch fails twice: the entry is finished at once, the host is asked to stop and
// the user is told; nothing more happens for it.
TEST_F(SchedulerRun, AFailedZapFinishesTheEntryAndTellsTheUser)
{
    const double s = Plan(1, REC_OUTSTREAM_TS);
    Advance(0, false);
    panel->SetRecordManagerPollForTesting(1);
    host.BaseParamTemplate().bNotifyRecording = TRUE;
    Level(SETBASEPARAM_LEVEL_ONLY);
    sim->SetFault({ReceiverSim::FaultKind::WrongStatus, "/web/zap", 0, 0, 0, 500});
    host.ClearRequests();
    sim->ClearRequests();
    ASSERT_TRUE(StepHere(s, -44));
    EXPECT_EQ(SimRequests("/web/zap"), 2u);
    EXPECT_TRUE(Entry().IsRecordingFinished());
    EXPECT_TRUE(Entry().IsSignaledFailed());
    EXPECT_FALSE(Entry().GetChannelChanged());
    EXPECT_EQ(HostCount("PluginStopRecord"), 1u);
    EXPECT_EQ(HostCount("PluginEnableDisplayItem(6, 0, \"Recording failed ...\""), 1u);
    sim->ClearFault();
    for (int t = -43; t <= 10 * 60 + 3; t += 11) ASSERT_TRUE(StepHere(s, t));
    EXPECT_EQ(HostCount("PluginStopRecord"), 1u);
    EXPECT_EQ(HostCount("PluginStartRecord"), 0u);
}

// Unsaved edits at the notice mark: the step leaves the flag and asks the UI thread once to
// store the plan; the notice follows on a later step, after the plan was stored.
TEST_F(SchedulerRun, UnsavedEditsAreStoredBeforeTheNotice)
{
    const double s = Plan(1, REC_OUTSTREAM_TS);
    panel->SetRecordManagerPollForTesting(1);
    panel->SetContentChanged(TRUE);
    host.ClearRequests();
    ASSERT_TRUE(StepHere(s, -53));
    ASSERT_TRUE(StepHere(s, -52));
    EXPECT_FALSE(Entry().GetChannelChangeSignaled());
    EXPECT_TRUE(panel->IsContentChanged());
    EXPECT_EQ(HostCount("SetRecordingIsPending"), 0u);
    AfxPumpMessages(50);
    EXPECT_FALSE(panel->IsContentChanged());
    ASSERT_TRUE(panel->LoadRecordingInfo(0));
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    EXPECT_EQ(Entry().GetTitel(), CString(u"Scheduled"));
    ASSERT_TRUE(StepHere(s, -51));
    EXPECT_TRUE(Entry().GetChannelChangeSignaled());
    EXPECT_EQ(HostCount("SetRecordingIsPending"), 1u);
}

// Another plug-in's reload (1024) while the recording runs: the plan is read again, the running
// state carried over, and exactly one stop comes at the end.
TEST_F(SchedulerRun, AReloadMidRecordingStillGivesOneStopAtTheEnd)
{
    const double s = Plan(1, REC_OUTSTREAM_TS);
    ASSERT_TRUE(panel->SaveRecordingInfo());
    Advance(0, true);
    ASSERT_TRUE(RunToTheStart(s));
    host.SignalStarted();
    ASSERT_TRUE(GuiPumpUntil([&] { return Entry().GetIsRecording() != FALSE; }));
    ASSERT_TRUE(StepAt(s, 60));
    Level(SETBASEPARAM_LEVEL_RELOAD_CONTENT);
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    EXPECT_TRUE(Entry().GetIsRecording());
    host.ClearRequests();
    for (int t = 10 * 60 - 2; t <= 10 * 60 + 3; ++t) ASSERT_TRUE(StepAt(s, t)) << t;
    EXPECT_EQ(HostCount("PluginStopRecord"), 1u);
    EXPECT_TRUE(Entry().IsRecordingFinished());
    EXPECT_FALSE(Entry().IsRecordingFailed());
    panel->DoStopRecordManager();
}

// The thread steps (taking the in-process lock, then the plan's) while the UI thread edits,
// stores and reloads the plan (the same order): neither waits for ever, both get on.
TEST_F(SchedulerRun, TheThreadAndThePanelShareOneLockOrder)
{
    const double s = Plan(1, REC_OUTSTREAM_TS, DisplayModeTV, true);
    ASSERT_TRUE(panel->SaveRecordingInfo());
    host.SetReceiverTime(s - 3600 * kSec);
    panel->SetRecordManagerPollForTesting(1);
    ASSERT_TRUE(panel->StartRecordManager());
    for (int i = 0; i < 12; ++i) {
        const uint64_t before = panel->GetRecordManagerStepCount();
        host.SetReceiverTime(s - (3600 - i) * kSec);
        panel->SetContentChanged(TRUE);
        panel->SendMessage(WM_AUFNAHME_SAVE_AND_RESET_CONTENT, 0, 0);
        Level(SETBASEPARAM_LEVEL_RELOAD_CONTENT);
        panel->SendMessage(WM_AUFNAHME_UPDATE_RECORDLIST, 0, 0);
        ASSERT_TRUE(GuiPumpUntil([&] { return panel->GetRecordManagerStepCount() > before; })) << i;
    }
    EXPECT_TRUE(panel->IsRecordManagerRunning());
    panel->DoStopRecordManager();
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 2);
}

TEST_F(SchedulerRun, AnEmptyPlanSleepsUntilAnAddedEntryWakesIt)
{
    SleepsUntilTheEntryArrives([&](const CRecordInfo& planned) {
        CRecordInfo entry(planned);
        ASSERT_NE(panel->AddOrUpdateRecord(&entry, 0), nullptr);
    });
}

TEST_F(SchedulerRun, AnEmptyPlanSleepsUntilALoadedEntryWakesIt)
{
    SleepsUntilTheEntryArrives([&](const CRecordInfo&) { ASSERT_TRUE(panel->LoadRecordingInfo(0)); });
}

// Enigma 1 needs a moment after the live view closed at the notice: a stop request ends that
// wait at once, and the notice is not given half-way.
TEST_F(SchedulerRun, AStopDuringTheSettleWaitEndsTheStepWithoutTheNotice)
{
    Restart(ReceiverSim::Family::Enigma1);
    const double s = Plan(1, REC_OUTSTREAM_TS);
    host.SetReceiverTime(s - 53 * kSec);
    panel->SetRecordManagerPollForTesting(1);
    host.ClearRequests();
    ASSERT_TRUE(panel->StartRecordManager());
    ASSERT_TRUE(GuiPumpUntil([&] { return HostCount("PluginEnableDisplayItem(5, ") > 0; }));
    panel->DoStopRecordManager();
    EXPECT_FALSE(panel->IsRecordManagerRunning());
    EXPECT_FALSE(Entry().GetChannelChangeSignaled());
    EXPECT_EQ(HostCount("SetRecordingIsPending"), 0u);
    EXPECT_EQ(panel->m_nNoticeComboLocks.load(), 0);
}

// The host releases the plug-in: the thread stops, lists and plan are emptied.
TEST_F(SchedulerRun, BeforeReleaseStopsTheThreadAndEmptiesThePlan)
{
    const double s = Plan(1, REC_OUTSTREAM_TS);
    host.SetReceiverTime(s - 3600 * kSec);
    panel->SetRecordManagerPollForTesting(1);
    ASSERT_TRUE(panel->StartRecordManager());
    ASSERT_TRUE(StepAt(s, -3599));
    panel->BeforeRelease();
    EXPECT_FALSE(panel->IsRecordManagerRunning());
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
    EXPECT_EQ(panel->m_Bouquets.GetSize(), 0);
    EXPECT_EQ(panel->GetChannelList().GetCount(), 0);
    EXPECT_EQ(panel->GetRecordListBox().GetCount(), 0);
    EXPECT_FALSE(panel->IsEPGTimerRunning());
}

// The receiver is away at the start. When it is back, the host's wake-up level reloads the plan
// from the store: inside the slot the entry stays and what is left of it is recorded (a late
// start, stopped at the planned end); after the slot nothing is woken, zapped or started, the
// entry ends failed and the user is told on the TV screen and in the host.
TEST_F(SchedulerRun, ReceiverBackLateRecordsWhatIsLeftOrTellsTheFailure)
{
    struct Case {
        const char* what;
        int backAt;  // seconds after S
        bool started;
    };
    for (const Case c : {Case{"back inside the slot", 5 * 60, true}, Case{"back after the slot", 12 * 60, false}}) {
        SCOPED_TRACE(c.what);
        host.BaseParamTemplate().bNotifyRecording = TRUE;
        Level(SETBASEPARAM_LEVEL_ONLY);
        const double s = Plan(1, REC_OUTSTREAM_TS);
        ASSERT_TRUE(panel->SaveRecordingInfo());
        panel->SetRecordManagerPollForTesting(1);
        host.ClearRequests();
        sim->ClearRequests();
        host.SetReceiverTime(s + c.backAt * kSec);
        Level(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP);
        ASSERT_TRUE(panel->IsRecordManagerRunning());
        ASSERT_TRUE(GuiPumpUntil([&] { return panel->GetRecordManagerStepCount() > 0; }));
        ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
        if (c.started) {
            // Notice, wake-up, mode and zap, one step each.
            int t = c.backAt;
            while (!Entry().GetChannelChanged() && t < c.backAt + 10) ASSERT_TRUE(StepAt(s, ++t)) << t;
            ASSERT_TRUE(Entry().GetChannelChanged());
            host.SetReceiverTime(s + (t + 1) * kSec);
            ASSERT_TRUE(GuiPumpUntil([&] { return host.WaitForRecordRequest(17, 0); }));
            host.SignalStarted();
            ASSERT_TRUE(GuiPumpUntil([&] { return Entry().GetIsRecording() != FALSE; }));
            EXPECT_EQ(HostCount("PluginStartRecord"), 1u);
            EXPECT_FALSE(Entry().IsSignaledFailed());
            // The user learns how much of the recording is missing (minutes and seconds).
            EXPECT_TRUE(GuiPumpUntil([&] { return LateNotices(t) == 1; }))
                << ::testing::PrintToString(HostRequests("PluginEnableDisplayItem(6, "));
            EXPECT_EQ(HostCount("PluginEnableDisplayItem(6, 0, \"recording successfull started!\""), 0u);
            for (int t = 10 * 60 - 1; t <= 10 * 60 + 2; ++t) ASSERT_TRUE(StepAt(s, t)) << t;
            EXPECT_TRUE(Entry().IsRecordingFinished());
            EXPECT_FALSE(Entry().IsRecordingFailed());
            EXPECT_EQ(HostCount("PluginStopRecord"), 1u);
        } else {
            ASSERT_TRUE(GuiPumpUntil([&] { return HostCount("PluginStopRecord") == 1; }));
            EXPECT_TRUE(Entry().IsRecordingFailed());
            panel->DoStopRecordManager();
            EXPECT_EQ(SimRequests("/web/zap"), 0u);
            EXPECT_EQ(SimRequests("/web/powerstate"), 0u);
            EXPECT_EQ(HostCount("PluginStartRecord"), 0u);
            // The host's stop notice: the failure is told, the entry goes and the store follows.
            panel->OnStopRecord();
            EXPECT_EQ(HostCount("PluginEnableDisplayItem(6, 0, \"Recording failed ...\""), 1u);
            EXPECT_GE(SimRequests("/web/message"), 1u);
            EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
            ASSERT_TRUE(panel->LoadRecordingInfo(0));
            EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
        }
        panel->DoStopRecordManager();
    }
}

// The box sleeps and refuses every connection from just after the notice (as one that reboots
// after a wake-up) until 20 s after the start. It is told once at the start that it has not
// started, also when the program has lost the box by then (the scheduler stopped); when it answers
// again it is woken, zapped and recorded late, with the late-start notice, and stopped once at the
// planned end. The program loses the box (plan stored, thread stopped) after the start or before
// it, and finds it again (plan reloaded, thread started again) a minute and a half after the start.
namespace {
enum class Loss { None, AfterTheStart, BeforeTheStart };
class SchedulerRunBoxBack : public SchedulerRun, public ::testing::WithParamInterface<Loss> {};
}  // namespace

TEST_P(SchedulerRunBoxBack, ABoxBackInsideTheSlotIsRecordedLate)
{
    const Loss loss = GetParam();
    const double s = RunAsleepThroughTheWakeUp();
    ASSERT_NE(s, 0);
    ASSERT_TRUE(Entry().GetChannelChangeSignaled());
    const uint16_t port = sim->Port();
    sim->Stop();
    int t = loss == Loss::BeforeTheStart ? -3 : 0;
    for (int step = -45; step <= t; ++step) ASSERT_TRUE(StepAt(s, step)) << step;
    if (loss == Loss::BeforeTheStart) {
        LoseTheBox(s, t, true);
        ASSERT_TRUE(Drain());
        EXPECT_TRUE(TakeBoxes().empty());
    }
    // Told at the start, by the scheduler or, while the box is lost, in its stead.
    double toldAt = 0;
    EXPECT_EQ(NextBox(toldAt), std::vector<std::string>{Told(4177, u"Scheduled")});
    EXPECT_GE(toldAt, s - 0.5 * kSec);
    EXPECT_FALSE(Entry().IsSignaledFailed());
    switch (loss) {
    case Loss::None:
        for (; t < 20; ++t) ASSERT_TRUE(StepAt(s, t + 1)) << t + 1;
        ASSERT_TRUE(sim->Start(port)) << sim->LastError();
        break;
    case Loss::AfterTheStart:
        for (; t < 40; ++t) ASSERT_TRUE(StepAt(s, t + 1)) << t + 1;
        LoseTheBox(s, t, false);
        [[fallthrough]];
    case Loss::BeforeTheStart:
        t = 90;
        FindTheBox(s, t, port);
        break;
    }
    // Woken, then mode and zap, a step each.
    while (!Entry().GetChannelChanged() && t < 150) ASSERT_TRUE(StepAt(s, ++t)) << t;
    ASSERT_TRUE(Entry().GetChannelChanged());
    EXPECT_TRUE(Entry().IsWakedUp());
    EXPECT_TRUE(host.IsReceiverAwake());
    EXPECT_FALSE(sim->InStandby());
    host.SetReceiverTime(s + (t + 1) * kSec);
    ASSERT_TRUE(GuiPumpUntil([&] { return host.WaitForRecordRequest(17, 0); }));
    host.SignalStarted();
    ASSERT_TRUE(GuiPumpUntil([&] { return Entry().GetIsRecording() != FALSE; }));
    EXPECT_EQ(HostCount("PluginStartRecord"), 1u);
    EXPECT_FALSE(Entry().IsSignaledFailed());
    EXPECT_TRUE(GuiPumpUntil([&] { return LateNotices(t) == 1; }))
        << ::testing::PrintToString(HostRequests("PluginEnableDisplayItem(6, "));
    for (int e = 10 * 60 - 1; e <= 10 * 60 + 2; ++e) ASSERT_TRUE(StepAt(s, e)) << e;
    EXPECT_TRUE(Entry().IsRecordingFinished());
    EXPECT_FALSE(Entry().IsRecordingFailed());
    EXPECT_EQ(HostCount("PluginStopRecord"), 1u);
    panel->DoStopRecordManager();
    // The host's stop notice: told finished, the entry goes.
    host.SignalStarted();
    ASSERT_TRUE(HostStop(RecordingStopAsked));
    EXPECT_EQ(HostCount("PluginEnableDisplayItem(6, 0, \"recording successfull finished!\""), 1u);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
    // Told once: no box more, neither later nor at the stop.
    ASSERT_TRUE(Drain());
    EXPECT_TRUE(TakeBoxes().empty());
}

// The program loses the box before the start of a short slot and does not find it again until a
// minute after the end: the user is told at the start and at the end while the box is lost; when
// it is back the entry gets its one overdue stop, with the host's failure notice, and no box more.
TEST_F(SchedulerRun, ABoxNotFoundAgainByTheEndIsToldThenAndStoppedOnceOnItsReturn)
{
    planSeconds = 6;
    const double s = RunAsleepThroughTheWakeUp();
    ASSERT_NE(s, 0);
    const uint16_t port = sim->Port();
    sim->Stop();
    for (int t = -45; t <= -2; ++t) ASSERT_TRUE(StepAt(s, t)) << t;
    LoseTheBox(s, -2, true);
    double at = 0;
    EXPECT_EQ(NextBox(at), std::vector<std::string>{Told(4177, u"Scheduled")});
    EXPECT_GE(at, s - 0.5 * kSec);
    EXPECT_LT(at, s + planSeconds * kSec);
    EXPECT_EQ(NextBox(at), std::vector<std::string>{Told(4176, u"Scheduled")});
    EXPECT_GE(at, s + planSeconds * kSec);
    // Nothing was stopped or failed meanwhile: the box needs its stop when it is back.
    EXPECT_EQ(HostCount("PluginStopRecord"), 0u);
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    EXPECT_FALSE(Entry().IsRecordingFinished());
    host.ClearRequests();
    sim->ClearRequests();
    FindTheBox(s, planSeconds + 60, port);
    ASSERT_TRUE(GuiPumpUntil([&] { return HostCount("PluginStopRecord") == 1; }));
    EXPECT_TRUE(Entry().IsRecordingFailed());
    panel->DoStopRecordManager();
    EXPECT_EQ(SimRequests("/web/zap"), 0u);
    EXPECT_EQ(HostCount("PluginStartRecord"), 0u);
    panel->OnStopRecord();
    EXPECT_EQ(HostCount("PluginEnableDisplayItem(6, 0, \"Recording failed ...\""), 1u);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
    ASSERT_TRUE(Drain());
    EXPECT_TRUE(TakeBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Box, SchedulerRunBoxBack,
                         ::testing::Values(Loss::None, Loss::AfterTheStart, Loss::BeforeTheStart),
                         [](const ::testing::TestParamInfo<Loss>& info) {
                             switch (info.param) {
                             case Loss::None: return std::string("SeenAllAlong");
                             case Loss::AfterTheStart: return std::string("LostAfterTheStart");
                             case Loss::BeforeTheStart: return std::string("LostBeforeTheStart");
                             }
                             return std::string();
                         });

// 02:30 on the spring change night: the receiver clock goes from 01:59:59 to 03:00:00. The thread
// starts the recording in the first real seconds of the slot and stops it at 03:30.
TEST_F(SchedulerRun, AnHourSkippedByTheClockStartsAtItsFirstRealMinute)
{
    planMinutes = 60;
    const double s = Plan(1, REC_OUTSTREAM_TS);
    host.SetReceiverTime(s - 1802 * kSec);
    panel->SetRecordManagerPollForTesting(1);
    ASSERT_TRUE(panel->StartRecordManager());
    ASSERT_TRUE(StepAt(s, -1801));
    EXPECT_FALSE(Entry().GetChannelChangeSignaled());
    int t = 1799;
    while (!Entry().GetChannelChanged() && t < 1810) ASSERT_TRUE(StepAt(s, ++t)) << t;
    ASSERT_TRUE(Entry().GetChannelChanged());
    EXPECT_FALSE(Entry().IsSignaledFailed());
    host.SetReceiverTime(s + (t + 1) * kSec);
    ASSERT_TRUE(GuiPumpUntil([&] { return host.WaitForRecordRequest(17, 0); }));
    host.SignalStarted();
    ASSERT_TRUE(GuiPumpUntil([&] { return Entry().GetIsRecording() != FALSE; }));
    EXPECT_FALSE(Entry().IsSignaledFailed());
    for (int t = 3599; t <= 3601; ++t) ASSERT_TRUE(StepAt(s, t)) << t;
    EXPECT_TRUE(Entry().IsRecordingFinished());
    EXPECT_FALSE(Entry().IsRecordingFailed());
    panel->DoStopRecordManager();
}

// The host's stop of a running entry: asked for (the user's "Stop recording"), what was recorded is
// complete and told finished; ended by itself (no more data, a full disk, the receiver's loss), it
// failed and is told and logged so; the receiver's screen is left alone while the receiver is gone.
TEST_F(SchedulerRun, AStopTellsWhetherTheRecordingWasAskedToEnd)
{
    struct Case {
        const char* what;
        int cause;
        std::string told, notTold;
        bool failureLogged;
        bool receiverGone = false;  // the receiver's loss stopped it: the host tells the plug-ins it is offline
    };
    const std::string notice = "PluginEnableDisplayItem(6, 0, \"";
    for (const Case& c :
         {Case{"asked", RecordingStopAsked, "recording successfull finished!", "Recording failed", false},
          Case{"ended by itself", RecordingStopEndedByItself, "Recording failed, it stopped before its planned end ...",
               "recording successfull finished!", true},
          Case{"receiver gone", RecordingStopEndedByItself, "Recording failed, it stopped before its planned end ...",
               "recording successfull finished!", true, true}}) {
        SCOPED_TRACE(c.what);
        Restart(ReceiverSim::Family::Enigma2);
        ASSERT_TRUE(KernwerkInitTrace(CTRACE_LEVEL_ALL, ProcessLog("taparo_stop_cause")));
        host.BaseParamTemplate().bNotifyRecording = TRUE;
        host.BaseParamTemplate().bReceiverOnline = TRUE;
        Level(SETBASEPARAM_LEVEL_ONLY);
        const double s = Plan(1, REC_OUTSTREAM_TS);
        Advance(0, true);
        ASSERT_TRUE(RunToTheStart(s));
        host.SignalStarted();
        ASSERT_TRUE(GuiPumpUntil([&] { return Entry().GetIsRecording() != FALSE; }));
        panel->DoStopRecordManager();
        host.ClearRequests();
        sim->ClearRequests();
        if (c.receiverGone) {
            host.BaseParamTemplate().bReceiverOnline = FALSE;
            Level(SETBASEPARAM_LEVEL_ONLY);
        }
        ASSERT_TRUE(HostStop(c.cause));
        EXPECT_EQ(HostCount(notice + c.told), 1u);
        EXPECT_EQ(HostCount(notice + c.notTold), 0u);
        // The TV screen only while the receiver can take it.
        EXPECT_EQ(SimRequests("/web/message") > 0, !c.receiverGone);
        EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
        std::ostringstream log;
        log << std::ifstream(KernwerkGetLogFilePath(), std::ios::binary).rdbuf();
        EXPECT_EQ(log.str().find("StopRecord: Recording event failed...") != std::string::npos, c.failureLogged);
    }
}

// Two kept entries due together on one receiver: the second's start first stops the first, which
// ends and is told cut by the next recording. The user's "Stop recording" then ends the second,
// the one being recorded, and no entry stays marked running.
TEST_F(SchedulerRun, TheNextStartCutsTheRunningEntryAndTheUsersStopEndsTheOneRecorded)
{
    host.BaseParamTemplate().bNotifyRecording = TRUE;
    Level(SETBASEPARAM_LEVEL_ONLY);
    const double s = Plan(1, REC_OUTSTREAM_TS, DisplayModeTV, true);
    Advance(0, true);
    Advance(1, true);
    ASSERT_TRUE(RunToTheStart(s));
    host.SignalStarted();
    ASSERT_TRUE(GuiPumpUntil([&] { return Entry(0).GetIsRecording() != FALSE; }));
    host.ClearRequests();
    // The next step starts the second: the host is asked to stop first, and waited for.
    host.SetReceiverTime(s - 3 * kSec);
    ASSERT_TRUE(GuiPumpUntil([&] { return host.WaitForRecordRequest(16, 0); }));
    EXPECT_EQ(HostCount("PluginStartRecord"), 0u);
    ASSERT_EQ(HostCount("PluginStopRecord"), 1u);
    EXPECT_NE(HostRequests("PluginStopRecord")[0].find("\"Kanal Eins HD\""), std::string::npos);
    // The host's stop notice comes before its answer.
    ASSERT_TRUE(HostStop(RecordingStopAsked));
    host.SignalStarted();
    ASSERT_TRUE(GuiPumpUntil([&] { return host.WaitForRecordRequest(17, 0); }));
    host.SignalStarted();
    ASSERT_TRUE(GuiPumpUntil([&] { return HostCount("PluginStartRecord") == 1 && !host.WaitForRecordRequest(17, 0); }));
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    EXPECT_EQ(Entry(0).GetTitel(), CString(u"Second"));
    EXPECT_TRUE(RecordPlan::IsRunning(Entry(0)));
    // The cut is told at the stop, and the start's text that follows at once carries it along
    // (the thread shows it once the start is answered).
    const auto carried = [&] {
        size_t n = 0;
        for (const std::string& r : HostRequests("PluginEnableDisplayItem(6, 0, "))
            if (r.find("recording \"Scheduled\" cut short by the next planned recording!") != std::string::npos &&
                r.find("recording successfull started!") != std::string::npos)
                ++n;
        return n;
    };
    EXPECT_TRUE(GuiPumpUntil([&] { return carried() > 0; }));
    EXPECT_EQ(carried(), 1u);
    size_t cut = 0;
    for (const std::string& r : HostRequests("PluginEnableDisplayItem(6, 0, "))
        if (r.find("cut short by the next planned recording!") != std::string::npos) ++cut;
    EXPECT_EQ(cut, 2u);
    EXPECT_EQ(HostCount("PluginEnableDisplayItem(6, 0, \"recording successfull finished!\""), 0u);
    panel->DoStopRecordManager();
    ASSERT_TRUE(HostStop(RecordingStopAsked));
    EXPECT_EQ(HostCount("PluginEnableDisplayItem(6, 0, \"recording successfull finished!\""), 1u);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
}

// A kept entry whose notice comes while another one is being recorded: that one is stopped then,
// ends and is told cut by the next recording, never as finished.
TEST_F(SchedulerRun, ANoticeWhileAnotherEntryRecordsCutsIt)
{
    host.BaseParamTemplate().bNotifyRecording = TRUE;
    Level(SETBASEPARAM_LEVEL_ONLY);
    const double s = Plan(1, REC_OUTSTREAM_TS, DisplayModeTV, true);
    {
        CLocalAutoMutex lock(&panel->m_MutexLockInProc, 0);
        CRecordInfo later = Entry(1);
        later.SetStartTime(s + 300 * kSec);
        panel->m_RecordingInfo.UpdateElement(&later);
    }
    Advance(0, true);
    ASSERT_TRUE(RunToTheStart(s));
    host.SignalStarted();
    ASSERT_TRUE(GuiPumpUntil([&] { return Entry(0).GetIsRecording() != FALSE; }));
    host.ClearRequests();
    host.SetReceiverTime(s + (300 - 50) * kSec);
    ASSERT_TRUE(GuiPumpUntil([&] { return host.WaitForRecordRequest(16, 0); }));
    ASSERT_TRUE(HostStop(RecordingStopAsked));
    host.SignalStarted();
    // The notice goes on for the second once the first is gone.
    ASSERT_TRUE(
        GuiPumpUntil([&] { return panel->m_RecordingInfo.GetSize() == 1 && Entry(0).GetChannelChangeSignaled(); }));
    panel->DoStopRecordManager();
    EXPECT_EQ(Entry(0).GetTitel(), CString(u"Second"));
    size_t cut = 0;
    const std::vector<std::string> shown = HostRequests("PluginEnableDisplayItem(6, 0, ");
    for (const std::string& r : shown)
        if (r.find("Scheduled") != std::string::npos &&
            r.find("cut short by the next planned recording!") != std::string::npos)
            ++cut;
    EXPECT_EQ(cut, 2u);  // at the stop, and again with the start notice
    EXPECT_EQ(HostCount("PluginEnableDisplayItem(6, 0, \"recording successfull finished!\""), 0u);
    // The start notice follows the cut at once and takes the host's message pane: the text it
    // leaves there still tells the cut, so the user can read it for the message's whole time.
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.back().find("recording \"Scheduled\" cut short by the next planned recording!"), std::string::npos)
        << shown.back();
    EXPECT_NE(shown.back().find("recording starts approximately in 1 minute!"), std::string::npos) << shown.back();
}

// A stop notice while nothing of the plan runs (a live stream's break): the record list is filled
// again, the user's entry stays selected and the main view stays on its channel.
TEST_F(SchedulerRun, AStopWithNothingRunningKeepsTheUsersSelection)
{
    Plan(1, REC_OUTSTREAM_TS, DisplayModeTV, true);
    const CString second = panel->GetChannelList().GetItem(1)->GetID();
    panel->GetRecordListBox().FillRecordList(&panel->m_RecordingInfo);
    panel->GetRecordListBox().SetCurSel(1);
    panel->OnLbItemSelectedListRecinfo(nullptr, nullptr);
    ASSERT_NE(panel->GetChannelList().GetSelectedItem(), nullptr);
    ASSERT_EQ(CString(panel->GetChannelList().GetSelectedItem()->GetID()), second);
    host.ClearRequests();
    ASSERT_TRUE(HostStop(RecordingStopAsked));
    EXPECT_EQ(panel->GetRecordListBox().GetCurSel(), 1);
    ASSERT_NE(panel->GetChannelList().GetSelectedItem(), nullptr);
    EXPECT_EQ(CString(panel->GetChannelList().GetSelectedItem()->GetID()), second);
    EXPECT_EQ(HostCount("SetCurrentSelectedChannel"), 0u);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 2);
}
