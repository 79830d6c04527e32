// The recording manager's power side against the receiver simulator and the test host: the
// after-recording handling with its receiver and PC after-actions, the wake-up timer as the
// kernel holds it (/proc/self/fdinfo, or the RTC file standing in when the process may not set
// wake alarms), and the host's suspend, wake-up and receiver wake-up.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "CBGPopupWindow.h"
#include "CDlgShutDown.h"
#include "PlanTestSupport.h"
#include "TaparoTestPanel.h"
#include "Trace.h"
#include "WaitableTimer.h"
#include "WakeAlarmProbe.h"

namespace {

using plantest::kMinute;
using plantest::kSecond;
constexpr const char16_t* kChannel = u"1:0:19:2B66:3F3:1:C00000:0:0:0:";
constexpr int kAlarmClock = 8;  // CLOCK_REALTIME_ALARM

double NowUnix()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

class PowerTest : public TaparoPanelTest {
protected:
    void SetUp() override
    {
        // No test arms the machine's RTC: a file stands for it.
        char name[] = "/tmp/taparo-wakealarm-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        m_rtcPath = name;
        SetWakeAlarmRtcPathForTesting(m_rtcPath.c_str());
        const std::string log =
            std::string("taparo_power_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(KernwerkInitTrace(CTRACE_LEVEL_ALL, ProcessLog(log.c_str())));
        TaparoPanelTest::SetUp();
        Level(SETBASEPARAM_LEVEL_ONLY, [](tagBASEPARAM& b) {
            b.bNotifyRecording = TRUE;
            b.bHibernateAllowed = TRUE;
            b.bHibernateSupported = TRUE;
            b.nMergeInterval = 14;
        });
        m_logStart = LogSize();
        host.ClearRequests();
        sim->ClearRequests();
    }
    void TearDown() override
    {
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        TaparoPanelTest::TearDown();
        SetWakeAlarmRtcPathForTesting(nullptr);
        unlink(m_rtcPath.c_str());
    }

    static std::streamoff LogSize()
    {
        std::ifstream in(KernwerkGetLogFilePath(), std::ios::binary | std::ios::ate);
        const std::streamoff n = in.tellg();
        return n < 0 ? 0 : n;
    }
    std::string Log() const
    {
        std::ifstream in(KernwerkGetLogFilePath(), std::ios::binary);
        in.seekg(m_logStart);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    size_t HostHas(const std::string& part) const
    {
        size_t n = 0;
        for (const PluginHostRequest& r : host.GetRequests())
            if (U8(r.strText).find(part) != std::string::npos) ++n;
        return n;
    }

    double Now() const { return host.GetReceiverTime(); }
    static CRecordInfo Planned(double start, LPCTSTR epgID = u"e-next")
    {
        return plantest::Entry(kChannel, epgID, start, 30, u"Next");
    }
    // The entry the record-manager thread has just stopped: recorded, finished, made a one-off.
    static CRecordInfo Stopped(double start)
    {
        CRecordInfo e = plantest::Entry(kChannel, u"e-stopped", start, 30, u"Stopped");
        e.SetIsRecording(1);
        e.SetRecordingFinished(1);
        e.SetRecordingFailed(0);
        return e;
    }
    void SetPlan(std::initializer_list<CRecordInfo> entries)
    {
        CLocalAutoMutex lock(&panel->m_MutexLockInProc, 0);
        panel->m_RecordingInfo.RemoveAll();
        for (const CRecordInfo& e : entries) plantest::Add(panel->m_RecordingInfo, e);
        panel->m_RecordingInfo.Sort();
    }
    // The host's stop notice, then the posted after-actions.
    void StopNotice()
    {
        panel->OnStopRecord();
        AfxPumpMessages(100);
    }
    static CDlgShutDown* ShutDownPopup()
    {
        CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
        return popup ? dynamic_cast<CDlgShutDown*>(popup->GetPopupDlg()) : nullptr;
    }
    // The armed wake-up in Unix seconds: the alarm-clock timerfd, or the RTC file without one.
    std::optional<double> ArmedDue() const
    {
        for (const wakeprobe::Timerfd& t : wakeprobe::TimerfdsOn(kAlarmClock))
            if (t.remainingNs > 0) return t.DueUnix();
        std::ifstream in(m_rtcPath);
        long long seconds = 0;
        if (in >> seconds && seconds > 0) return static_cast<double>(seconds);
        return std::nullopt;
    }
    static bool AllEnabled(CNuvFormViewAufnahme* p, bool on)
    {
        for (CWnd* w : std::initializer_list<CWnd*>{&p->GetBouquetCombo(), &p->GetChannelList(), &p->GetEPGList(),
                                                    &p->GetRecordListBox(), &p->GetModeCombo()})
            if ((w->IsWindowEnabled() != FALSE) != on) return false;
        return true;
    }

    std::string m_rtcPath;
    std::streamoff m_logStart = 0;
};

class PowerStop : public PowerTest {};
class PowerTimer : public PowerTest {};
class PowerLevels : public PowerTest {};

}  // namespace

// A failed recording: the failure text on the TV screen and in the host, and the failure in the
// trace and in the log; a receiver that refuses the text is logged and the host still shows it.
TEST_F(PowerStop, FailedRecordingIsToldOnTheTvAndInTheHostAndLogged)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "receiver refuses the text" : "receiver shows the text");
        if (refused) sim->SetFault({ReceiverSim::FaultKind::WrongStatus, "/web/message", 0, 0, 0, 500});
        CRecordInfo failed = Stopped(Now() - 30 * kMinute);
        failed.SetSignaledFailed(1);
        SetPlan({failed});
        host.ClearRequests();
        sim->ClearRequests();
        m_logStart = LogSize();
        StopNotice();
        sim->ClearFault();
        EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
        EXPECT_EQ(SimRequests("/web/message?text=Recording%20failed"), 1u);
        EXPECT_EQ(HostHas("\"Recording failed ...\""), 1u);
        const std::string log = Log();
        EXPECT_EQ(Count(log, "CNuvFormViewAufnahme::StopRecord: Recording event failed..."), 2u);
        EXPECT_EQ(Count(log, "LOG0"), refused ? 2u : 1u);
        EXPECT_EQ(Count(log, "signal recording event: Message for box failed"), refused ? 2u : 0u);
        EXPECT_EQ(HostHas("SetContentItemChanged(\"" + U8(CString(kChannel))), 1u);
        EXPECT_EQ(ShutDownPopup(), nullptr);
    }
}

// The receiver's after-actions run after the handling: shut-down wins over standby.
TEST_F(PowerStop, ReceiverShutDownWinsOverStandby)
{
    const struct {
        BOOL shutDown, standby;
        const char* request;
        const char* hostCall;
    } cases[] = {
        {TRUE, TRUE, "/web/powerstate?newstate=1", "SetReceiverShutDown()"},
        {FALSE, TRUE, "/web/powerstate?newstate=5", "SetReceiverWakedUp(0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        host.SetReceiverAwake(TRUE);
        CRecordInfo done = Stopped(Now() - 30 * kMinute);
        done.SetShutdownBox(c.shutDown);
        done.SetGotoStandyBy(c.standby);
        SetPlan({done});
        host.ClearRequests();
        sim->ClearRequests();
        StopNotice();
        EXPECT_EQ(SimRequests("/web/powerstate?newstate="), 1u);
        EXPECT_EQ(SimRequests(c.request), 1u);
        EXPECT_EQ(HostHas(c.hostCall), 1u);
        EXPECT_EQ(SimRequests("/web/message?text=recording%20successfull%20finished"), 1u);
    }
}

// A weekly recording moves on: its template starts again from this recording, is stored so, and
// the plan holds the copies of the following weeks.
TEST_F(PowerStop, WeeklyRecordingMovesOnByItsTemplate)
{
    const double occurrence = std::floor(Now() * 1440.0) / 1440.0 - 60 * kMinute;
    CRecordInfo weekly = Planned(occurrence - 14.0, u"e-weekly");
    weekly.SetPeriod(CRecordInfo::periodWeekly);
    weekly.SetFirstDefinition(occurrence - 14.0);
    {
        CLocalAutoMutex lock(&panel->m_MutexLockInProc, 0);
        panel->m_RecordingInfoPeriodicals.RemoveAll();
        plantest::Add(panel->m_RecordingInfoPeriodicals, weekly);
    }
    // The thread's stop made the dated copy a one-off.
    CRecordInfo copy(weekly);
    copy.SetStartTime(occurrence);
    copy.ResetPeriodical();
    copy.SetIsRecording(1);
    copy.SetRecordingFinished(1);
    copy.SetRecordingFailed(0);
    SetPlan({copy});
    StopNotice();

    CRecordInfo stored;
    ASSERT_TRUE(panel->m_RecordingInfoPeriodicals.GetElementAt(stored, 0));
    EXPECT_NEAR(stored.GetFirstDefinition(), occurrence, kSecond);
    ASSERT_TRUE(panel->LoadRecordingInfoPeriodicals());
    ASSERT_TRUE(panel->m_RecordingInfoPeriodicals.GetElementAt(stored, 0));
    EXPECT_NEAR(stored.GetFirstDefinition(), occurrence, kSecond);
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 2);
    for (int week = 1; week <= 2; ++week) {
        CRecordInfo next;
        ASSERT_TRUE(panel->m_RecordingInfo.GetElementAt(next, week - 1));
        EXPECT_EQ(next.GetID(), weekly.GetID());
        EXPECT_NEAR(next.GetStartTime(), occurrence + 7.0 * week, kSecond);
    }
}

// PC shut-down asked for: with the next recording seven minutes away or less the PC stays on and
// the host goes pending for it; further away the popup opens with the wake-up timer armed; with
// an empty plan it opens without one.
TEST_F(PowerStop, PcShutDownDependsOnTheNextRecording)
{
    const struct {
        const char* name;
        int minutesToNext;  // 0: no next recording
        bool popup;
        int kind;
    } cases[] = {
        {"next in 6 min", 6, false, 0},
        {"next in 8 min", 8, true, DlgAnswer::ShutDownKindStandby},
        {"empty plan", 0, true, DlgAnswer::ShutDownKindHibernate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A popup left from the case before is cancelled, which starts the thread: it stops again.
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        AfxPumpMessages(50);
        panel->DoStopRecordManager();
        CRecordInfo done = Stopped(Now() - 30 * kMinute);
        done.SetShutdownPC(TRUE);
        const CRecordInfo next = Planned(Now() + c.minutesToNext * kMinute);
        if (c.minutesToNext) SetPlan({done, next});
        else SetPlan({done});
        host.ClearRequests();
        const double pcBefore = NowUnix();
        StopNotice();
        const double pcAfter = NowUnix();
        CDlgShutDown* popup = ShutDownPopup();
        ASSERT_EQ(popup != nullptr, c.popup);
        if (!c.popup) {
            EXPECT_EQ(HostHas("SetRecordingIsPending(1, \"" + U8(next.GetID()) + "\")"), 1u);
            EXPECT_FALSE(ArmedDue().has_value());
            continue;
        }
        EXPECT_EQ(popup->GetKind(), c.kind);
        if (c.minutesToNext) {
            // Armed while the handling ran, with the PC's clock read to the second.
            ASSERT_TRUE(ArmedDue().has_value());
            const double lead = c.minutesToNext * 60 - 285;
            EXPECT_GE(*ArmedDue(), std::floor(pcBefore) + lead - 0.5);
            EXPECT_LE(*ArmedDue(), pcAfter + lead + 0.5);
        } else {
            EXPECT_FALSE(ArmedDue().has_value());
        }
    }
    // Cancelling the popup starts the record-manager thread again.
    panel->DoStopRecordManager();
    ASSERT_TRUE(CBGPopupWindow::DestroyActivePopupWindow(FALSE));
    EXPECT_TRUE(GuiPumpUntil([&] { return panel->IsRecordManagerRunning(); }));
}

// A stop notice while no entry is being recorded or has finished (a recording the plan did not
// start): nothing is removed, told or posted; the list is filled again and keeps its selection
// (none here: no entry is chosen for the user).
TEST_F(PowerStop, NoRecordingOrFinishedEntryRemovesNothing)
{
    CRecordInfo noticed = Planned(Now() + 40 * kSecond, u"e-noticed");
    noticed.SetChannelChangeSignaled(1);
    noticed.SetShutdownPC(TRUE);
    noticed.SetShutdownBox(TRUE);
    SetPlan({noticed, Planned(Now() + 2.0 / 24)});
    panel->GetRecordListBox().SetCurSel(-1);
    StopNotice();
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 2);
    EXPECT_EQ(panel->GetRecordListBox().GetCount(), 2);
    EXPECT_EQ(panel->GetRecordListBox().GetCurSel(), -1);
    EXPECT_EQ(SimRequests("/web/message"), 0u);
    EXPECT_EQ(SimRequests("/web/powerstate"), 0u);
    EXPECT_EQ(ShutDownPopup(), nullptr);
    EXPECT_EQ(HostHas("PluginReloadParams(1024, 1)"), 1u);
}

namespace {
int LastSunday(int year, int month)
{
    for (int day = 31; day >= 25; --day) {
        tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = 12;
        const time_t u = timegm(&t);
        tm back{};
        gmtime_r(&u, &back);
        if (back.tm_mon == month - 1 && back.tm_wday == 0) return day;
    }
    return 0;
}

// Lets the clock pass a whole second, so that what follows reads one second of the PC's clock.
void AtStartOfSecond()
{
    const time_t now = time(nullptr);
    while (time(nullptr) == now) usleep(1000);
}
}  // namespace

// A recording at 20:15 with a start correction of -2 min, the receiver's clock 30 s ahead of the
// PC's: the wake-up is 20:07:45 PC time, armed as that instant in UTC by the zone's rules of that
// date (a July day and the last Sundays of March and October, in Europe/Berlin), whatever today's
// offset is. Without a receiver time the PC's clock stands for it; no entry drops the timer.
TEST_F(PowerTimer, WakeUpIsArmedInUtcByTheRulesOfItsOwnDate)
{
    if (wakeprobe::DateOracle("Europe/Berlin", "2027-01-01 00:00:00") < 0) GTEST_SKIP() << "no date(1)";
    wakeprobe::ScopedTZ tz("Europe/Berlin");
    tm nowTm{};
    const time_t t = time(nullptr);
    localtime_r(&t, &nowTm);
    const int year = nowTm.tm_year + 1900 + 1;
    const struct {
        int month, day;
        bool receiverTime;
        const char* wakeup;
    } cases[] = {
        {7, 1, true, "20:07:45"},
        {3, LastSunday(year, 3), true, "20:07:45"},
        {10, LastSunday(year, 10), true, "20:07:45"},
        {3, LastSunday(year, 3), false, "20:08:15"},
    };
    for (const auto& c : cases) {
        char date[32];
        std::snprintf(date, sizeof(date), "%04d-%02d-%02d", year, c.month, c.day);
        SCOPED_TRACE(std::string(date) + (c.receiverTime ? "" : ", no receiver time"));
        CRecordInfo entry = Planned(COleDateTime(year, c.month, c.day, 20, 15, 0).m_dt);
        entry.SetKorrekturStart(-2);
        m_logStart = LogSize();
        AtStartOfSecond();
        host.SetReceiverTime(c.receiverTime ? COleDateTime::GetCurrentTime().m_dt + 30 * kSecond : 0.0);
        ASSERT_TRUE(panel->CalculateTimerEvent(&entry));
        const std::string log = Log();
        EXPECT_EQ(Count(log, std::string("CalculateTimerEvent: Set Wakeuptime to ") + c.wakeup), 1u);
        EXPECT_EQ(Count(log, "CalculateTimerEvent: No receiver time"), c.receiverTime ? 0u : 1u);
        const long long expected = wakeprobe::DateOracle("Europe/Berlin", std::string(date) + " " + c.wakeup);
        ASSERT_GT(expected, 0);
        ASSERT_TRUE(ArmedDue().has_value());
        EXPECT_NEAR(*ArmedDue(), static_cast<double>(expected), 0.5);
        if (wakeprobe::MaySetWakeAlarms()) EXPECT_EQ(wakeprobe::TimerfdsOn(kAlarmClock).size(), 1u);
    }
    EXPECT_FALSE(panel->CalculateTimerEvent(nullptr));
    EXPECT_FALSE(panel->IsWakeupTimerArmed());
    EXPECT_FALSE(ArmedDue().has_value());
    EXPECT_TRUE(wakeprobe::TimerfdsOn(kAlarmClock).empty());
}

// Where the process may set no wake alarm the suspend goes on without one: the failure is traced,
// the thread stops and the lists empty as always.
TEST_F(PowerTimer, WithoutAWakeAlarmTheSuspendGoesOn)
{
    SetPlan({Planned(Now() + 2.0 / 24)});
    ASSERT_TRUE(panel->StartRecordManager());
    SetWakeAlarmRtcPathForTesting((m_rtcPath + ".missing").c_str());
    const bool hadCapability = wakeprobe::MaySetWakeAlarms();
    ASSERT_TRUE(wakeprobe::SetWakeAlarmEffective(false) || !hadCapability);
    ASSERT_FALSE(wakeprobe::MaySetWakeAlarms());
    Level(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND);
    if (hadCapability) EXPECT_TRUE(wakeprobe::SetWakeAlarmEffective(true));
    EXPECT_EQ(Count(Log(), "CNuvFormViewAufnahme::CalculateTimerEvent: Cant create Waitable Timer ..."), 1u);
    EXPECT_FALSE(panel->IsWakeupTimerArmed());
    EXPECT_FALSE(panel->IsRecordManagerRunning());
    EXPECT_EQ(panel->GetRecordListBox().GetCount(), 0);
    EXPECT_TRUE(AllEnabled(panel, false));
}

// Suspend (256) stops the thread, empties and disables the lists and arms the wake-up for the
// first recording; wake-up (128) drops the timer, reloads the stored plan without what is due
// within the minute and starts the thread again; without hibernation no timer is armed.
TEST_F(PowerLevels, SuspendArmsWakeUpDropsReloadsAndRestarts)
{
    Choose(0, 1, 2);
    // The host's current bouquet and channel, which the wake-up shows again.
    const CString bouquetID = panel->GetBouquetCombo().GetSelectedItem()->GetID();
    const CString channelID = panel->GetChannelList().GetSelectedItem()->GetID();
    Level(SETBASEPARAM_LEVEL_ONLY, [&](tagBASEPARAM& b) {
        auto put = [](WCHAR(&field)[260], const CString& text) {
            const int n = std::min(text.GetLength(), 259);
            std::copy(text.GetString(), text.GetString() + n, field);
            field[n] = 0;
        };
        put(b.szTVBouquetID, bouquetID);
        put(b.szTVChannelID, channelID);
    });
    const CRecordInfo soon = Planned(Now() + 30 * kSecond, u"e-soon");
    const CRecordInfo later = Planned(Now() + 2.0 / 24, u"e-later");
    SetPlan({soon, later});
    ASSERT_TRUE(panel->SaveRecordingInfo());
    SetPlan({later});
    ASSERT_TRUE(panel->StartRecordManager());
    const double pcBefore = NowUnix();
    Level(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND);
    const double pcAfter = NowUnix();
    EXPECT_FALSE(panel->IsRecordManagerRunning());
    EXPECT_EQ(panel->GetChannelList().GetCount(), 0);
    EXPECT_EQ(panel->GetEPGList().GetCount(), 0);
    EXPECT_EQ(panel->GetRecordListBox().GetCount(), 0);
    EXPECT_TRUE(AllEnabled(panel, false));
    ASSERT_TRUE(ArmedDue().has_value());
    EXPECT_GE(*ArmedDue(), std::floor(pcBefore) + 7200 - 285 - 0.5);
    EXPECT_LE(*ArmedDue(), pcAfter + 7200 - 285 + 0.5);

    Level(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP);
    EXPECT_FALSE(panel->IsWakeupTimerArmed());
    EXPECT_FALSE(ArmedDue().has_value());
    EXPECT_TRUE(panel->IsRecordManagerRunning());
    // The stored entry due in half a minute is read back too: it is not dropped without a word.
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 2);
    CRecordInfo first;
    ASSERT_TRUE(panel->m_RecordingInfo.GetElementAt(first, 0));
    EXPECT_EQ(first.GetID(), soon.GetID());
    EXPECT_TRUE(AllEnabled(panel, true));
    EXPECT_EQ(panel->GetRecordListBox().GetCurSel(), 0);
    ASSERT_NE(panel->GetChannelList().GetSelectedItem(), nullptr);
    EXPECT_EQ(CString(panel->GetChannelList().GetSelectedItem()->GetID()), channelID);
    EXPECT_GT(panel->GetEPGList().GetCount(), 0);

    Level(SETBASEPARAM_LEVEL_ONLY, [](tagBASEPARAM& b) { b.bHibernateAllowed = FALSE; });
    Level(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND);
    EXPECT_FALSE(ArmedDue().has_value());
    EXPECT_EQ(Count(Log(), "OnLevelSystemSuspend: WaitableTimer not set, hibernate / suspend not supported..."), 1u);
}

// The host sends the suspend level also when the receiver goes away (its online flag cleared):
// the record list keeps showing the plan, disabled, and so does a wake-up while it is still away.
TEST_F(PowerLevels, ReceiverAwayKeepsThePlanInTheDisabledList)
{
    SetPlan({Planned(Now() + 1.0 / 24, u"e-1"), Planned(Now() + 2.0 / 24, u"e-2")});
    ASSERT_TRUE(panel->SaveRecordingInfo());
    Level(SETBASEPARAM_LEVEL_RELOAD_CONTENT);
    ASSERT_EQ(panel->GetRecordListBox().GetCount(), 2);
    auto away = [](tagBASEPARAM& b) { b.bReceiverOnline = FALSE; };
    Level(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND, away);
    EXPECT_FALSE(panel->IsRecordManagerRunning());
    EXPECT_EQ(panel->GetChannelList().GetCount(), 0);
    EXPECT_EQ(panel->GetRecordListBox().GetCount(), 2);
    EXPECT_FALSE(panel->GetRecordListBox().IsWindowEnabled());
    ASSERT_NE(panel->GetRecordListBox().GetRecord(0), nullptr);
    EXPECT_EQ(panel->GetRecordListBox().GetRecord(0)->GetEPGID(), CString(u"e-1"));
    Level(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP, away);
    EXPECT_EQ(panel->GetRecordListBox().GetCount(), 2);
    EXPECT_FALSE(panel->IsRecordManagerRunning());
}

// The receiver woke up (16384): the plan is reloaded as stored, with what is due within the minute,
// and the thread is not started.
TEST_F(PowerLevels, ReceiverWakeUpReloadsOnly)
{
    const CRecordInfo soon = Planned(Now() + 30 * kSecond, u"e-soon");
    const CRecordInfo later = Planned(Now() + 2.0 / 24, u"e-later");
    SetPlan({soon, later});
    ASSERT_TRUE(panel->SaveRecordingInfo());
    SetPlan({later, Planned(Now() + 3.0 / 24, u"e-unsaved")});
    panel->DoStopRecordManager();
    Level(SETBASEPARAM_LEVEL_RECEIVER_WAKEUP);
    EXPECT_FALSE(panel->IsRecordManagerRunning());
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 2);
    CRecordInfo first;
    ASSERT_TRUE(panel->m_RecordingInfo.GetElementAt(first, 0));
    EXPECT_EQ(first.GetID(), soon.GetID());
    EXPECT_TRUE(AllEnabled(panel, true));
}

// Command 4128 asks the host to suspend the PC.
TEST_F(PowerLevels, HibernateNowAsksTheHost)
{
    EXPECT_TRUE(panel->OnCmdMsg(ID_TAPARO_HIBERNATE, CN_COMMAND, nullptr, nullptr));
    EXPECT_EQ(HostHas("ShutDown(1)"), 1u);
}

// On an Enigma 1 receiver the notice keeps the TV/radio combo locked until the stop handling gives
// it back; given back once, however often the stop comes.
TEST_F(PowerStop, StopGivesBackTheNoticesHoldOnTheModeCombo)
{
    Restart(ReceiverSim::Family::Enigma1);
    ASSERT_EQ(panel->GetReceiverType(), 3);
    panel->GetModeCombo().EnableWindow(TRUE);
    panel->HoldModeComboForRecording();
    panel->HoldModeComboForRecording();
    EXPECT_EQ(panel->m_nModeComboLock.load(), 1);
    EXPECT_FALSE(panel->GetModeCombo().IsWindowEnabled());
    for (int stop = 0; stop < 2; ++stop) {
        SetPlan({Stopped(Now() - 30 * kMinute)});
        StopNotice();
        EXPECT_EQ(panel->m_nModeComboLock.load(), 0);
        EXPECT_TRUE(panel->GetModeCombo().IsWindowEnabled());
    }
}
