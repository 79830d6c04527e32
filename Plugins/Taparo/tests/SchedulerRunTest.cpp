// The record-manager thread in the panel against the receiver simulator and the test host, with
// the receiver time scripted second by second and the test answering the host's blocking start.
#include "EPG.h"
#include "TaparoTestPanel.h"

namespace {

constexpr double kSec = 1.0 / 86400.0;

class SchedulerRun : public TaparoPanelTest {
protected:
    // One planned recording of the chosen channel, corrected start S = the returned date.
    double Plan(int audio, tag_rec_outstream format)
    {
        Choose(0, 0, 0);
        CChannel* channel = panel->GetChannelList().GetSelectedItem();
        const double start = OleOf(kFirstStart + 3600);
        CEPG epg(u"4711", start, 10.0 / 1440.0, u"Scheduled", u"");
        CRecordInfo entry(channel->GetBouquetID(), channel, &epg, audio, format, DisplayModeTV, u"");
        entry.SetKorrekturStart(0);
        entry.SetKorrekturEnd(0);
        {
            CLocalAutoMutex lock(&panel->m_MutexLockInProc, 0);
            panel->m_RecordingInfo.RemoveAll();
            panel->m_RecordingInfo.Add(new CRecordInfo(entry));
        }
        return start;
    }
    // Moves the receiver time to S + t seconds and waits (bounded) for the step of that second.
    bool StepAt(double s, int t)
    {
        const uint64_t before = panel->GetRecordManagerStepCount();
        host.SetReceiverTime(s + t * kSec);
        return GuiPumpUntil([&] { return panel->GetRecordManagerStepCount() > before; });
    }
    CRecordInfo Entry()
    {
        CRecordInfo copy;
        panel->m_RecordingInfo.GetElementAt(copy, 0);
        return copy;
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
    {
        CLocalAutoMutex lock(&panel->m_MutexLockInProc, 0);
        CRecordInfo e = Entry();
        e.SetChannelChangeSignaled(1);
        e.SetWakedUp(1);
        e.SetChannelChanged(1);
        panel->m_RecordingInfo.UpdateElement(&e);
    }
    host.SetReceiverTime(s - 6 * kSec);
    panel->SetRecordManagerPollForTesting(1);
    ASSERT_TRUE(panel->StartRecordManager());
    ASSERT_TRUE(StepAt(s, -5));
    host.SetReceiverTime(s - 4 * kSec);
    ASSERT_TRUE(GuiPumpUntil([&] { return host.WaitForRecordRequest(17, 0); }));
    host.SignalAborted();
    ASSERT_TRUE(GuiPumpUntil([&] { return Entry().IsRecordingFinished() != FALSE; }));
    EXPECT_TRUE(Entry().IsRecordingFailed());
    EXPECT_TRUE(Entry().IsSignaledFailed());
    panel->DoStopRecordManager();
}
