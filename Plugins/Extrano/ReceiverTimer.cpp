#include "ReceiverTimer.h"

#include <chrono>

#include "NuvPluginView.h"
#include "NuvReceiverClient.h"
#include "OleDateTimeExt.h"
#include "Signal.h"
#include "Trace.h"

#ifndef WAIT_TIMEOUT
#define WAIT_TIMEOUT 258u
#endif

namespace {
constexpr DWORD kClockStepMs = 250;
// Past the PC's second: time() may read the coarse clock, a tick behind the precise one.
constexpr long long kPastSecondMs = 12;

// How long to wait for the next PC second. A wait to it, not a fixed step, keeps the thread
// asleep between the seconds it reports. When the last read still showed the old second just
// after the boundary (time() a tick behind), a short retry follows instead of a whole second.
DWORD UntilNextSecond(bool standing)
{
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    const long long into = ((ms % 1000) + 1000) % 1000;
    if (standing && into < kClockStepMs) return static_cast<DWORD>(kPastSecondMs);
    return static_cast<DWORD>(1000 - into + kPastSecondMs);
}

bool SameSecond(const COleDateTime& a, const COleDateTime& b)
{
    return a.GetSecond() == b.GetSecond() && a.GetMinute() == b.GetMinute() && a.GetHour() == b.GetHour() &&
           a.GetDay() == b.GetDay() && a.GetMonth() == b.GetMonth() && a.GetYear() == b.GetYear();
}

COleDateTimeSpan ResetSpan()
{
    COleDateTimeSpan span(0.0);
    span.SetStatus(COleDateTimeSpan::invalid);
    return span;
}
}  // namespace

CReceiverTimer::CReceiverTimer(INuvPluginView* pView)
    : m_pView(pView), m_offset(ResetSpan()), m_thread(&CReceiverTimer::ThreadEntry, this, u"ReceiverTimeClock")
{
}

CReceiverTimer::~CReceiverTimer()
{
    m_pAlive->store(false);
    m_thread.StopThread(TRUE);
}

COleDateTimeSpan CReceiverTimer::GetOffset() const
{
    std::lock_guard<std::mutex> lock(m_offsetLock);
    return m_offset;
}

void CReceiverTimer::SetOffset(const COleDateTimeSpan& offset)
{
    std::lock_guard<std::mutex> lock(m_offsetLock);
    m_offset = offset;
}

void CReceiverTimer::ResetOffset() { SetOffset(ResetSpan()); }

BOOL CReceiverTimer::LearnOffset()
{
    if (!m_pView) return FALSE;
    _ReceiverType type = BoxTypeUnknown;
    const BOOL detected = CNHttpReader::GetBoxType(type);
    const DWORD receiveTimeout = CNHttpReader::GetReceiverDefaultTimeout(type);
    const DWORD connectTimeout = CNHttpReader::GetConnectDefaultTimeout(type);
    // The clock's stop signal aborts the request when the clock is stopped meanwhile.
    std::unique_ptr<CNHttpReader> client =
        NuvNewReceiverClient(*m_pView, connectTimeout, receiveTimeout, m_thread.GetSignalStop());
    if (!detected || type == BoxTypeUnknown || !receiveTimeout || !connectTimeout) return FALSE;
    const std::shared_ptr<std::atomic<bool>> alive = m_pAlive;
    // The client gives the receiver's time at some PC second between the call and its return.
    // A call that ended in the second it began pins that second; one that crossed a second is
    // made again once the client has the time (an answer from what it remembers, no request).
    COleDateTimeSpan offset;
    for (int attempt = 0; attempt < 3; ++attempt) {
        COleDateTime receiverTime;
        const COleDateTime before = COleDateTimeExt::GetTickCount();
        const BOOL answered = client->GetTime(receiverTime);
        const COleDateTime after = COleDateTimeExt::GetTickCount();
        if (!alive->load()) return FALSE;  // destroyed while the request pumped messages
        if (!answered || receiverTime.GetStatus() != COleDateTime::valid) return FALSE;
        offset = receiverTime - after;
        if (before == after || CNHttpReader::IsTimeCacheReseted()) break;
    }
    SetOffset(offset);
    return offset.GetStatus() == COleDateTimeSpan::valid;
}

BOOL CReceiverTimer::Start()
{
    // The stop signal is also the learning's abort signal: left set by the last stop, it would
    // abort the request at once.
    if (!m_thread.IsThreadRunning()) m_thread.ResetSignalThreadStop();
    ResetOffset();
    if (!LearnOffset()) return FALSE;
    return m_thread.StartThread(TRUE);
}

BOOL CReceiverTimer::Stop()
{
    if (!m_thread.StopThread(TRUE)) return FALSE;
    ResetOffset();
    return TRUE;
}

UINT CReceiverTimer::ThreadEntry(LPVOID pData)
{
    auto* clock = dynamic_cast<CReceiverTimer*>(static_cast<CObject*>(pData));
    if (!clock) return static_cast<UINT>(-1);
    return clock->ClockRoutine();
}

UINT CReceiverTimer::ClockRoutine()
{
    COleDateTime last = COleDateTime::GetCurrentTime() + GetOffset();
    bool standing = false;
    while (WaitForSingleSignal(m_thread.GetSignalStop(), UntilNextSecond(standing)) == WAIT_TIMEOUT) {
        const COleDateTime current = COleDateTime::GetCurrentTime() + GetOffset();
        standing = false;
        if (!m_pView) continue;
        if (SameSecond(current, last)) {
            standing = true;
            continue;
        }
        if (!m_pView->SetReceiverTime(current)) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CReceiverTimer::ClockRoutine:Can't set receiver time...");
            break;
        }
        last = current;
    }
    return 0;
}
