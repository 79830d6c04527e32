#include "ReceiverTimer.h"

#include <QTimer>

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

// How long to wait for the next PC second. A wait to it, not a fixed step, keeps the program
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
    m_pTick.reset();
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
    if (!m_thread.IsThreadRunning()) {
        m_thread.ResetSignalThreadStop();
        ResetOffset();
    }
    // A running clock keeps the difference it learned until a new one is learned: while the
    // receiver cannot be asked it runs on from that one, a second each second.
    if (!LearnOffset()) return FALSE;
    if (!m_thread.IsThreadRunning() && !m_thread.StartThread(TRUE)) return FALSE;
    if (!m_pTick) {
        m_pTick = std::make_unique<QTimer>();
        m_pTick->setSingleShot(true);
        m_pTick->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_pTick.get(), &QTimer::timeout, [this] { Tick(); });
    }
    if (!m_pTick->isActive()) {
        m_last = COleDateTime::GetCurrentTime() + GetOffset();
        ArmTick(false);
    }
    return TRUE;
}

BOOL CReceiverTimer::Stop()
{
    if (m_pTick) m_pTick->stop();
    if (!m_thread.StopThread(TRUE)) return FALSE;
    ResetOffset();
    return TRUE;
}

void CReceiverTimer::ArmTick(bool standing)
{
    if (m_pTick) m_pTick->start(static_cast<int>(UntilNextSecond(standing)));
}

void CReceiverTimer::Tick()
{
    if (!m_pView || !m_thread.IsThreadRunning()) return;
    const COleDateTime current = COleDateTime::GetCurrentTime() + GetOffset();
    if (SameSecond(current, m_last)) {
        ArmTick(true);
        return;
    }
    if (!m_pView->SetReceiverTime(current)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CReceiverTimer::Tick:Can't set receiver time...");
        m_thread.StopThread(FALSE);
        return;
    }
    m_last = current;
    ArmTick(false);
}

UINT CReceiverTimer::ThreadEntry(LPVOID pData)
{
    auto* clock = dynamic_cast<CReceiverTimer*>(static_cast<CObject*>(pData));
    if (!clock) return static_cast<UINT>(-1);
    return clock->ClockRoutine();
}

// The seconds are ticked on the UI thread; the thread only marks the running clock and sleeps
// until it is stopped (a stop, a suspend, a changed system time, the quit).
UINT CReceiverTimer::ClockRoutine()
{
    WaitForSingleSignal(m_thread.GetSignalStop(), INFINITE);
    return 0;
}
