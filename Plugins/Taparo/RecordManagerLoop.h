// The record-manager thread's loop, apart from the panel: it looks at the receiver time once a
// second, every wait being a wait on the thread's stop signal, and runs one step per new receiver
// second; while nothing is due it sleeps until the plan changes. The panel supplies the receiver state and the step through IRecordManagerSource.
#pragma once

#include <atomic>
#include <cstdint>

#include "RecordSchedule.h"
#include "ThreadStartStopper.h"

class IRecordManagerSource {
public:
    virtual ~IRecordManagerSource() = default;
    virtual BOOL IsReceiverOnline() = 0;
    // FALSE when the host has no receiver time; the loop then ends.
    virtual BOOL GetReceiverTime(double* pdtTime) = 0;
    virtual BOOL IsSuspended() = 0;
    // One step at the receiver time; 0 only when it saw the stop signal.
    virtual BOOL RecordManager(double dtReceiverTime) = 0;
    // FALSE only when no step could do anything until the plan changes (nothing planned, nothing
    // left to tidy); the loop then sleeps on the plan's change signal instead of looking each second.
    virtual BOOL IsAnythingDue() { return TRUE; }
    // Set after every change of the plan; null: none, the loop looks every second.
    virtual HSIGNAL GetPlanChangedSignal() { return nullptr; }
};

class CRecordManagerLoop {
public:
    // 0: the loop wakes just after each of the PC's seconds, when the receiver clock has moved on.
    static constexpr DWORD kPollMs = 0;
    static constexpr DWORD kOnlineWaitMs = 1000;
    // The longest sleep while nothing is due: a safety net for changes the plan does not signal
    // (the receiver or the system clock).
    static constexpr DWORD kIdleWaitMs = 30000;
    // How long after the PC's second the loop looks. The receiver clock is handed over just after
    // the PC's second (about 12 ms, later under load): midway between two hand-overs a late one is
    // still seen in its own second, and a late look does not yet see the next one.
    static constexpr DWORD kPastSecondMs = 500;

    explicit CRecordManagerLoop(IRecordManagerSource& source);
    ~CRecordManagerLoop();
    CRecordManagerLoop(const CRecordManagerLoop&) = delete;
    CRecordManagerLoop& operator=(const CRecordManagerLoop&) = delete;

    // Stops a running loop first; the start's result.
    BOOL Start();
    // Stops the thread and waits for it; a failure is traced. Always 1.
    int Stop();
    BOOL IsRunning() const { return m_Thread.IsThreadRunning(); }
    // TRUE once the stop signal is set (the step asks before every plan entry).
    BOOL IsStopSignaled() const;
    // Waits up to `ms` for the stop signal; TRUE when it came (or the wait failed).
    BOOL WaitForStop(DWORD ms) const { return WaitStop(ms) != WAIT_TIMEOUT; }
    uint64_t GetStepCount() const { return m_nSteps.load(std::memory_order_acquire); }
    // The number of steps so far, counted by the step itself.
    uint64_t NextStep() { return m_nSteps.fetch_add(1, std::memory_order_acq_rel) + 1; }
    // Shorter polls for tests that script the receiver time; takes effect at the next start.
    void SetPollIntervalForTesting(DWORD ms) { m_dwPollMs = ms; }

private:
    static UINT Routine(LPVOID pData);
    UINT Run();
    // WAIT_TIMEOUT when the wait ran out; anything else ends the loop.
    DWORD WaitStop(DWORD ms) const;
    // The wait before the next look at the receiver time.
    DWORD PollWaitMs() const;
    // That wait, or while nothing is due a sleep until the plan changes (at most kIdleWaitMs).
    // WAIT_TIMEOUT when the loop is to look again; anything else ends it.
    DWORD WaitNext();

    IRecordManagerSource& m_Source;
    CThreadStartStopper m_Thread;
    std::atomic<uint64_t> m_nSteps{0};
    DWORD m_dwPollMs = kPollMs;
};
