// The receiver clock: learns the difference between the receiver's clock and the PC's, then
// a UI-thread timer adds it to the PC's local time just after each PC second and hands each new
// receiver second to the host (SetReceiverTime). The thread ("ReceiverTimeClock") runs while the
// clock runs and sleeps until it is stopped.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "Object.h"
#include "OleDateTime.h"
#include "ThreadStartStopper.h"

class INuvPluginView;
class QTimer;

class CReceiverTimer : public CObject {
public:
    // The clock reports through `pView` (NULL: it learns nothing and reports nothing).
    explicit CReceiverTimer(INuvPluginView* pView);
    ~CReceiverTimer() override;
    CReceiverTimer(const CReceiverTimer&) = delete;
    CReceiverTimer& operator=(const CReceiverTimer&) = delete;

    // Learns the offset from the receiver and starts the thread when that succeeded. A thread that
    // still runs keeps running (there is only ever one) and reads the new offset; when nothing
    // could be learned it goes on with the last one (FALSE all the same).
    BOOL Start();
    // Stops the tick and the thread (waiting for it); the offset is reset once it has ended.
    BOOL Stop();
    BOOL IsRunning() const { return m_thread.IsThreadRunning(); }

    // Receiver time minus local time, with its status; invalid while not learned.
    COleDateTimeSpan GetOffset() const;
    void ResetOffset();

    // The thread entry: pData is the clock object; -1 for anything else.
    static UINT ThreadEntry(LPVOID pData);
    UINT ClockRoutine();

private:
    BOOL LearnOffset();
    void SetOffset(const COleDateTimeSpan& offset);
    // One tick on the UI thread: hands the host a new receiver second and arms the next tick.
    void Tick();
    void ArmTick(bool standing);

    INuvPluginView* m_pView;
    // The offset, value and status, is read and written as one unit: a start on the UI thread
    // learns it anew while the clock thread may still read it.
    mutable std::mutex m_offsetLock;
    COleDateTimeSpan m_offset;
    CThreadStartStopper m_thread;
    // Single shot, precise, armed to just after the next PC second; lives on the UI thread.
    std::unique_ptr<QTimer> m_pTick;
    COleDateTime m_last;
    // Cleared when the clock is destroyed: learning the offset pumps messages, and a quit may
    // destroy the panel and its clock meanwhile.
    std::shared_ptr<std::atomic<bool>> m_pAlive = std::make_shared<std::atomic<bool>>(true);
};
