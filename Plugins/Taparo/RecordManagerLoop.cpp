// The record-manager thread's loop (see RecordManagerLoop.h).
#include "RecordManagerLoop.h"

#include <chrono>

#include "Signal.h"
#include "Trace.h"

// Drives a worker thread that passes the receiver time from the source to RecordManager. Start
// launches the static Routine, which casts its argument back to the object and calls Run; Run then
// alternates between a look at the source and WaitNext. Stop can cut a sleep short, but a step
// already under way has to return first, which is why the step can ask IsStopSignaled itself. The
// step count is atomic, so it can be read while the loop runs.
CRecordManagerLoop::CRecordManagerLoop(IRecordManagerSource& source)
    : m_Source(source), m_Thread(&CRecordManagerLoop::Routine, this, u"CNuvFormViewAufnahme", 0)
{
}

CRecordManagerLoop::~CRecordManagerLoop() { Stop(); }

BOOL CRecordManagerLoop::Start()
{
    Stop();
    return m_Thread.StartThread(1);
}

int CRecordManagerLoop::Stop()
{
    if (m_Thread.IsThreadRunning() && !m_Thread.StopThread(1))
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::DoStopRecordManager: Can't stop Thread...");
    return 1;
}

DWORD CRecordManagerLoop::WaitStop(DWORD ms) const { return WaitForSingleSignal(m_Thread.GetSignalStop(), ms); }

// The result lies between 501 and 1500 ms. At .200 of a PC second it is 1000 - 200 + 500 = 1300,
// which ends at .500 of the next second; at .900 it is 600, with the same target. The doubled
// modulo keeps the remainder in 0 to 999 even for a negative clock value.
DWORD CRecordManagerLoop::PollWaitMs() const
{
    if (m_dwPollMs) return m_dwPollMs;
    // One look per receiver second: asleep until just after the PC's next second.
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const long long into = ((ms % 1000) + 1000) % 1000;
    return static_cast<DWORD>(1000 - into + kPastSecondMs);
}

DWORD CRecordManagerLoop::WaitNext()
{
    const HSIGNAL planChanged = m_Source.GetPlanChangedSignal();
    if (!planChanged || m_Source.IsAnythingDue()) return WaitStop(PollWaitMs());
    // A change made after the question above has set the signal already: the wait ends at once.
    const HSIGNAL handles[2] = {m_Thread.GetSignalStop(), planChanged};
    const DWORD result = WaitForMultipleSignals(2, handles, FALSE, kIdleWaitMs);
    // The plan signal has index 1. It is reported as WAIT_TIMEOUT because Run takes that as "look
    // again" and anything else as the end.
    if (result == WAIT_OBJECT_0 + 1) return WAIT_TIMEOUT;
    // Falls back to the timed wait, so that a signal that keeps reporting this state cannot make
    // Run spin.
    if (result == WAIT_ABANDONED_0 + 1) return WaitStop(PollWaitMs());
    return result;
}

BOOL CRecordManagerLoop::IsStopSignaled() const { return WaitStop(0) != WAIT_TIMEOUT; }

UINT CRecordManagerLoop::Routine(LPVOID pData)
{
    auto* self = static_cast<CRecordManagerLoop*>(pData);
    if (self == nullptr) return static_cast<UINT>(-1);
    CTRACE(16, u"CNuvFormViewAufnahme::RecordManagerThreadRoutine: Thread started...");
    const UINT result = self->Run();
    CTRACE(16, u"CNuvFormViewAufnahme::RecordManagerThreadRoutine: Thread terminated...");
    return result;
}

UINT CRecordManagerLoop::Run()
{
    m_nSteps.store(0, std::memory_order_release);
    RecordSchedule::SecondGate gate;
    if (!m_Source.IsReceiverOnline()) {
        if (WaitStop(kOnlineWaitMs) != WAIT_TIMEOUT) return 0;
        if (!m_Source.IsReceiverOnline()) {
            CTRACE(CTRACE_LEVEL_FAILURE,
                   u"CNuvFormViewAufnahme::RecordManagerThread1: Start Recording failed, Receiver is NOT online...");
            return 0;
        }
    }
    if (WaitStop(PollWaitMs()) != WAIT_TIMEOUT) return 0;
    for (;;) {
        // Going offline later does not end the loop as it does at the start; the look is skipped.
        // While suspended the gate is not asked either, so that second is not used up.
        if (m_Source.IsReceiverOnline()) {
            double now = 0;
            if (!m_Source.GetReceiverTime(&now)) {
                CTRACE(CTRACE_LEVEL_FAILURE,
                       u"CNuvFormViewAufnahme::RecordManagerThread1: no receiver time, ending...");
                return 0;
            }
            // One step per new receiver second, however often that second is polled.
            if (!m_Source.IsSuspended() && gate.IsNewSecond(now) && !m_Source.RecordManager(now)) {
                CTRACE(16, u"CNuvFormViewAufnahme::RecordManagerThread1:: Stop signaled...");
                return 0;
            }
        }
        if (WaitNext() != WAIT_TIMEOUT) return 0;
    }
}
