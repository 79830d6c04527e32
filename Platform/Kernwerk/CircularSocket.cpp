/*
 * Receives from a TCP connection on its own thread into a ring, while sends run on the calling
 * thread. The reader loops over poll, recv and a cancellable ring write, and sets the data signal
 * after each piece. It can be blocked in two places, so stopping it takes two wake-ups: an eventfd
 * ends the poll and a stop signal ends the wait for room in the ring. Atomic flags in the Reader
 * carry the outcome back to the owner and stay readable after the thread has ended, until the next
 * successful StartReading or Close.
 */
#include "CircularSocket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "SignalState.h"
#include "Trace.h"

namespace {

using Clock = std::chrono::steady_clock;

bool HasLimit(DWORD ms) { return ms != 0 && ms != INFINITE; }

// Wakes a poll (through wakeFd) and the calls that wait on pStop when a quit signal is set or
// destroyed.
class QuitListener final : public Kernwerk::SignalListener {
public:
    QuitListener(HSIGNAL h, int wakeFd, Kernwerk::SignalState* pStop = nullptr) : m_wakeFd(wakeFd), m_pStop(pStop)
    {
        // Without a handle the listener stays inert: nothing is registered and IsSet remains
        // false.
        if (!h) return;
        m_state = Kernwerk::LookupSignal(h);
        if (!m_state) {
            m_bGone = true;  // a quit signal that no longer exists counts as set
            return;
        }
        m_state->AddListener(this, 0);
    }
    ~QuitListener()
    {
        // The signal would otherwise keep a pointer to a destroyed listener.
        if (m_state) m_state->RemoveListener(this);
    }
    QuitListener(const QuitListener&) = delete;
    QuitListener& operator=(const QuitListener&) = delete;

    bool OnSignal(DWORD) override
    {
        if (m_pStop) m_pStop->Set();  // a different signal: its lock is never held while ours is taken
        const uint64_t one = 1;
        // The result can be ignored: a non-blocking eventfd refuses the write only when its
        // counter is full, and then it is readable anyway.
        ssize_t r = ::write(m_wakeFd, &one, sizeof one);
        (void)r;
        return false;  // never consume: others wait for the same signal
    }
    bool IsSet() const { return m_bGone || (m_state && (m_state->IsSetNow() || m_state->IsClosedNow())); }

private:
    int m_wakeFd;
    Kernwerk::SignalState* m_pStop;
    Kernwerk::SignalStatePtr m_state;
    bool m_bGone = false;
};

}  // namespace

// Shared by the owner and one reader thread, which uses it through a raw pointer. The thread must
// be joined before this is destroyed; destroying a joinable std::thread would also terminate the
// process.
struct CCircularSocket::Reader {
    int wakeFd = -1;
    // Set to end the reader (StopReading, a quit signal): also ends its wait in a full ring.
    CSignal stopSignal{FALSE, TRUE};
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> peerClosed{false};
    std::atomic<bool> timedOut{false};

    Reader() { wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
    ~Reader()
    {
        if (wakeFd >= 0) ::close(wakeFd);
    }
    void Wake() const
    {
        const uint64_t one = 1;
        ssize_t r = ::write(wakeFd, &one, sizeof one);
        (void)r;
    }
};

CCircularSocket::CCircularSocket(HWND hWnd, ICircularBuffer* pBuffer, HSIGNAL hDataReceived, HSIGNAL hGlobalQuit,
                                 HSIGNAL hClosed, int nCloseSignalMode, DWORD dwConnectTimeout, DWORD dwReceiveTimeout)
    : m_hWnd(hWnd),
      m_pBuffer(pBuffer),
      m_hDataReceived(hDataReceived),
      m_hGlobalQuit(hGlobalQuit),
      m_hClosed(hClosed),
      m_nCloseSignalMode(nCloseSignalMode),
      m_dwConnectTimeout(dwConnectTimeout),
      m_dwReceiveTimeout(dwReceiveTimeout)
{
}

CCircularSocket::~CCircularSocket()
{
    CCircularSocket::Close();
}

void CCircularSocket::Close()
{
    // The reader is joined before the socket is closed, because it polls its own copy of the
    // descriptor number, which the system may hand out again after the close.
    StopReading(FALSE);
    m_pReader.reset();
    CNuvSocket::Close();
}

void CCircularSocket::SetReceiveTimeout(DWORD dwReceiveTimeout)
{
    m_dwReceiveTimeout = dwReceiveTimeout;
}

BOOL CCircularSocket::SendData(const BYTE* pData, DWORD dwLength)
{
    if (!IsOpen() || (!pData && dwLength)) return FALSE;
    DWORD sent = 0;
    // The limit runs from the last progress, not from the start of the call. With 5000 ms, a peer
    // that takes some bytes every 4 seconds never causes a time-out, however long the whole send
    // lasts.
    Clock::time_point lastProgress = Clock::now();
    // Made on the first wait: wakes it when the global quit signal is set.
    int wakeFd = -1;
    struct CloseFd {
        int& fd;
        ~CloseFd()
        {
            if (fd >= 0) ::close(fd);
        }
    } closeWake{wakeFd};
    std::unique_ptr<QuitListener> quit;  // gone before the descriptor it writes to
    while (sent < dwLength) {
        // The socket blocks after Connect; MSG_DONTWAIT keeps every send from waiting, so the
        // time-out below holds.
        const ssize_t n = ::send(m_hSocket, pData + sent, dwLength - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<DWORD>(n);
            lastProgress = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int wait = -1;
            if (HasLimit(m_dwReceiveTimeout)) {
                // With a limit of 5000 ms and the last progress 1200 ms ago, the poll gets 3800
                // ms. Working it out again in each round keeps wake-ups from extending the limit.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    lastProgress + std::chrono::milliseconds(m_dwReceiveTimeout) - Clock::now()).count();
                if (left <= 0) {
                    m_nLastError = ETIMEDOUT;
                    return FALSE;
                }
                wait = static_cast<int>(left);
            }
            if (m_hGlobalQuit && !quit) {
                wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
                if (wakeFd >= 0) quit = std::make_unique<QuitListener>(m_hGlobalQuit, wakeFd);
            }
            // Tested after the listener is registered and before each poll, so a quit set earlier
            // is not missed. A send that never has to wait does not get here and completes despite
            // the quit signal.
            if (quit && quit->IsSet()) {
                CTRACE(CTRACE_LEVEL_WARNING, "CCircularSocket::SendData: quit while waiting to send...");
                m_nLastError = ECANCELED;
                return FALSE;
            }
            pollfd p[2] = {{m_hSocket, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(p, wakeFd >= 0 ? 2 : 1, wait) < 0 && errno != EINTR) {
                m_nLastError = errno;
                return FALSE;
            }
            // What poll reported is not examined: the next send either makes progress, fails with
            // the real error, or comes back to the time-out and quit tests.
            continue;
        }
        // A send that returns 0 sets no errno, hence the fixed code.
        m_nLastError = n < 0 ? errno : EPIPE;
        return FALSE;
    }
    m_nLastError = 0;
    return TRUE;
}

BOOL CCircularSocket::StartReading(HSIGNAL hQuit)
{
    if (!IsOpen() || !m_pBuffer) return FALSE;
    if (m_pReader && !m_pReader->finished.load()) return FALSE;
    // A thread that has finished by itself is still joinable and must be joined before its Reader
    // is replaced.
    if (m_pReader && m_pReader->thread.joinable()) m_pReader->thread.join();

    auto reader = std::make_unique<Reader>();
    if (reader->wakeFd < 0) return FALSE;
    // The thread gets this pointer and copies of the settings instead of the socket object, so
    // later changes to the time-out do not reach a running reader. Moving the unique_ptr below
    // leaves the Reader at the same address.
    Reader* r = reader.get();
    const int fd = m_hSocket;
    ICircularBuffer* pBuffer = m_pBuffer;
    const HSIGNAL hData = m_hDataReceived, hClosed = m_hClosed, hGlobalQuit = m_hGlobalQuit;
    const DWORD dwIdle = m_dwReceiveTimeout;
    const bool bSignalEveryEnd = m_nCloseSignalMode == CIRCULAR_SOCKET_SIGNAL_READER_END;

    try {
        reader->thread = std::thread([r, fd, pBuffer, hData, hClosed, hGlobalQuit, hQuit, dwIdle, bSignalEveryEnd] {
            bool bBroken = false;
            {
                // The inner block makes sure both quit listeners are detached and the buffer is
                // freed before finished is set.
                const Kernwerk::SignalStatePtr stop = Kernwerk::LookupSignal(r->stopSignal);
                // Either quit signal also sets the stop signal, because the thread may be waiting
                // in the ring, where the eventfd cannot reach it.
                QuitListener globalQuit(hGlobalQuit, r->wakeFd, stop.get()), quit(hQuit, r->wakeFd, stop.get());
                std::vector<BYTE> buf(64 * 1024);
                Clock::time_point lastData = Clock::now();
                while (!r->stop.load() && !globalQuit.IsSet() && !quit.IsSet()) {
                    int wait = -1;
                    if (HasLimit(dwIdle)) {
                        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            lastData + std::chrono::milliseconds(dwIdle) - Clock::now()).count();
                        if (left <= 0) {  // nothing arrived for the receive time-out
                            r->timedOut = true;
                            break;
                        }
                        wait = static_cast<int>(left);
                    }
                    pollfd p[2] = {{fd, POLLIN, 0}, {r->wakeFd, POLLIN, 0}};
                    const int pr = ::poll(p, 2, wait);
                    if (pr < 0 && errno == EINTR) continue;
                    if (pr < 0) {
                        bBroken = true;
                        break;
                    }
                    // Handled before the socket, so after a stop no further data is fetched even
                    // if some is ready.
                    if (p[1].revents) {
                        uint64_t count = 0;  // drain it; the loop condition tells why we were woken
                        ssize_t rr = ::read(r->wakeFd, &count, sizeof count);
                        (void)rr;
                        continue;
                    }
                    if (!p[0].revents) continue;
                    // Readiness reported by poll can be gone by now; a blocking recv would then
                    // wait where the wake descriptor cannot end it.
                    const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
                    if (n > 0) {
                        // The ring may make us wait while it is full; a stop or quit ends that wait.
                        if (!pBuffer->WriteCancellable(buf.data(), static_cast<DWORD>(n), r->stopSignal)) break;
                        // Set after the bytes are in the ring, so the owner does not wake before
                        // they have been stored.
                        if (hData) SetSignal(hData);
                        // Taken after the ring write, so time spent waiting in a full ring does
                        // not count as silence of the peer. With a limit of 1000 ms and a 3 second
                        // wait for room, the full 1000 ms start here.
                        lastData = Clock::now();
                    } else if (n == 0) {
                        r->peerClosed = true;
                        break;
                    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                        bBroken = true;
                        break;
                    }
                }
            }
            // Finished before the closed signal: whoever wakes on it sees the reader as ended.
            r->finished = true;
            // In the peer-close mode an idle time-out, a stop, a quit and a refused ring write end
            // the reader without this signal.
            if (hClosed && (bSignalEveryEnd || r->peerClosed.load() || bBroken)) SetSignal(hClosed);
        });
    } catch (...) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CCircularSocket::StartReading: no reader thread...");
        return FALSE;
    }
    m_pReader = std::move(reader);
    return TRUE;
}

BOOL CCircularSocket::StopReading(BOOL bDiscard)
{
    BOOL bWasRunning = FALSE;
    if (m_pReader && m_pReader->thread.joinable()) {
        Reader& r = *m_pReader;
        // Read before the stop is requested, so a reader that had already ended by itself counts
        // as not running, though it is still joined.
        bWasRunning = r.finished.load() ? FALSE : TRUE;
        // Set before the two wake-ups, so the thread finds it when it tests its loop condition.
        r.stop = true;
        r.stopSignal.Set();  // ends a wait in a full ring
        r.Wake();            // ends the wait for the socket
        r.thread.join();
    }
    // Cleared after the join, otherwise the reader could still add bytes to the emptied ring.
    if (bDiscard && m_pBuffer) m_pBuffer->Clear();
    return bWasRunning;
}

BOOL CCircularSocket::IsReading() const
{
    return m_pReader && m_pReader->thread.joinable() && !m_pReader->finished.load() ? TRUE : FALSE;
}

BOOL CCircularSocket::IsPeerClosed() const
{
    return m_pReader && m_pReader->peerClosed.load() ? TRUE : FALSE;
}

BOOL CCircularSocket::IsReadTimedOut() const { return m_pReader && m_pReader->timedOut.load() ? TRUE : FALSE; }
