// The record-manager thread's loop against a scripted receiver clock: one step per new second,
// a stop that wakes every wait, the stop signal seen inside a step, and the ends by itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "RecordManagerLoop.h"

namespace {

constexpr double kSecond = RecordSchedule::kSecond;
constexpr double kBase = 46000.25;

// The receiver time runs off a script: each poll takes the next time; at the end of the script
// the last time stays. Steps are recorded; all state is under one lock.
class ScriptedSource : public IRecordManagerSource {
public:
    explicit ScriptedSource(std::vector<double> script) : m_script(std::move(script)) {}

    BOOL IsReceiverOnline() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_online;
    }
    BOOL GetReceiverTime(double* p) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_script.empty()) return FALSE;
        *p = m_script[std::min(m_next, m_script.size() - 1)];
        if (m_next < m_script.size()) ++m_next;
        if (m_next == m_script.size()) m_drained.notify_all();
        return TRUE;
    }
    BOOL IsSuspended() override { return FALSE; }
    BOOL RecordManager(double t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_steps.push_back(t);
        return loop == nullptr || !loop->IsStopSignaled();
    }

    void SetOnline(bool b)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_online = b;
    }
    // Waits (bounded) until every scripted time was polled at least once more than the script.
    bool WaitDrained()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_drained.wait_for(lock, std::chrono::seconds(10), [&] { return m_next >= m_script.size(); });
    }
    void Rewind()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_next = 0;
    }
    std::vector<double> Steps()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_steps;
    }

    CRecordManagerLoop* loop = nullptr;

private:
    std::mutex m_mutex;
    std::condition_variable m_drained;
    std::vector<double> m_script;
    size_t m_next = 0;
    bool m_online = true;
    std::vector<double> m_steps;
};

}  // namespace

TEST(SchedulerLoop, EachSecondPolledManyTimesStepsOnce)
{
    std::vector<double> script;
    for (int s = 0; s < 5; ++s)
        for (int q = 0; q < 4; ++q) script.push_back(kBase + s * kSecond + q * 0.1 * kSecond);
    ScriptedSource source(script);
    CRecordManagerLoop loop(source);
    loop.SetPollIntervalForTesting(1);
    ASSERT_TRUE(loop.Start());
    ASSERT_TRUE(source.WaitDrained());
    loop.Stop();
    EXPECT_FALSE(loop.IsRunning());
    const std::vector<double> steps = source.Steps();
    ASSERT_EQ(steps.size(), 5u);
    for (int s = 0; s < 5; ++s) EXPECT_DOUBLE_EQ(steps[s], kBase + s * kSecond);
}

TEST(SchedulerLoop, StopWakesTheWaitsAndRestartWorks)
{
    ScriptedSource source({kBase});
    CRecordManagerLoop loop(source);  // the real 250 ms poll: the stop must not wait it out
    for (int round = 0; round < 3; ++round) {
        source.Rewind();
        ASSERT_TRUE(loop.Start());
        ASSERT_TRUE(source.WaitDrained());
        loop.Stop();
        EXPECT_FALSE(loop.IsRunning());
    }
    EXPECT_EQ(source.Steps().size(), 3u);  // a restarted loop steps its first second anew
}

TEST(SchedulerLoop, EndsWhenOfflineAtStartOrWithoutTime)
{
    ScriptedSource offline({kBase});
    offline.SetOnline(false);
    CRecordManagerLoop loop(offline);
    ASSERT_TRUE(loop.Start());
    loop.Stop();  // the one-second wait for the receiver is a wait on the stop signal
    EXPECT_FALSE(loop.IsRunning());
    EXPECT_TRUE(offline.Steps().empty());

    ScriptedSource noTime({});
    CRecordManagerLoop loop2(noTime);
    loop2.SetPollIntervalForTesting(1);
    ASSERT_TRUE(loop2.Start());
    for (int i = 0; i < 1000 && loop2.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(loop2.IsRunning());
    EXPECT_TRUE(noTime.Steps().empty());
}

namespace {

// A receiver clock that runs with the PC's, each new second handed over just after the PC's
// second (12 ms) or, every other second, late (300 ms), as a busy host does. Steps are recorded.
class LateHandOverSource : public IRecordManagerSource {
public:
    BOOL IsReceiverOnline() override { return TRUE; }
    BOOL GetReceiverTime(double* p) override
    {
        const long long ms = NowMs();
        long long second = ms / 1000;
        const long long handOver = (second % 2) ? 300 : 12;
        if (ms % 1000 < handOver) --second;
        *p = kBase + static_cast<double>(second - m_origin) * kSecond;
        return TRUE;
    }
    BOOL IsSuspended() override { return FALSE; }
    BOOL RecordManager(double t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_steps.push_back(static_cast<long long>(std::llround((t - kBase) / kSecond)));
        m_stepped.notify_all();
        return TRUE;
    }
    bool WaitSteps(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_stepped.wait_for(lock, std::chrono::seconds(30), [&] { return m_steps.size() >= n; });
    }
    std::vector<long long> Steps()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_steps;
    }

private:
    static long long NowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    const long long m_origin = NowMs() / 1000;
    std::mutex m_mutex;
    std::condition_variable m_stepped;
    std::vector<long long> m_steps;
};

}  // namespace

// With the real once-a-second look: a hand-over that comes late every other second costs no
// receiver second.
TEST(SchedulerLoop, ALateHandOverSkipsNoReceiverSecond)
{
    LateHandOverSource source;
    CRecordManagerLoop loop(source);
    ASSERT_TRUE(loop.Start());
    ASSERT_TRUE(source.WaitSteps(5));
    loop.Stop();
    const std::vector<long long> steps = source.Steps();
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i], steps[i - 1] + 1) << i;
}
