/*
 * Wraps one IPv4 socket in Winsock-style calls and pairs it with an eventfd through which another
 * thread can end a waiting receive. Socket creates the descriptor and prepares the event, Connect
 * bounds the handshake with a deadline, and Receive, ReceiveWithTimeOut and ReceiveFrom all end in
 * ReceiveWait, which tries the socket first and only then polls socket and event together. The
 * non-const calls leave their errno in m_nLastError, while the const getters do not touch it. The
 * event outlives Close and is reused by the next Socket.
 */
#include "WSASocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "CoreTools.h"

CWSASocket::CWSASocket() = default;

CWSASocket::~CWSASocket()
{
    // Inside a destructor a virtual call would not reach a derived Close, so the name is
    // qualified; a derived class must do its own cleanup in its own destructor. The event is
    // closed only here.
    CWSASocket::Close();
    if (m_hEvent != WSA_INVALID_EVENT) ::close(m_hEvent);
}

BOOL WSASetEvent(WSAEVENT hEvent)
{
    if (hEvent == WSA_INVALID_EVENT) return FALSE;
    const uint64_t one = 1;
    // EAGAIN means the eventfd counter is full: the event is already set, which counts as success.
    return ::write(hEvent, &one, sizeof one) == static_cast<ssize_t>(sizeof one) || errno == EAGAIN ? TRUE : FALSE;
}

BOOL CWSASocket::Socket(int nAddressFamily, int nType, int nProtocol)
{
    CWSASocket::Close();
    // The wake-up event belongs to the socket's life: a new socket starts with it cleared.
    if (m_hEvent == WSA_INVALID_EVENT) {
        // The non-blocking mode matters twice: the draining loop below ends once the counter is
        // zero, and WSASetEvent cannot stall on a full counter.
        m_hEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    } else {
        uint64_t value;
        while (::read(m_hEvent, &value, sizeof value) > 0) {
        }
    }
    m_bPeerClosed = FALSE;
    m_hSocket = ::socket(nAddressFamily, nType | SOCK_CLOEXEC, nProtocol);
    m_nLastError = m_hSocket == INVALID_SOCKET ? errno : 0;
    return m_hSocket != INVALID_SOCKET ? TRUE : FALSE;
}

BOOL CWSASocket::Connect(DWORD dwAddress, int nPort, DWORD dwTimeout)
{
    if (nPort <= 0 || nPort > 65535) {
        m_nLastError = EINVAL;
        return FALSE;
    }
    if (!IsOpen() && !Socket()) return FALSE;

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(nPort));
    sa.sin_addr.s_addr = htonl(dwAddress);

    // Non-blocking connect so that the time-out is ours, then back to the mode the caller had.
    const int flags = ::fcntl(m_hSocket, F_GETFL, 0);
    if (flags < 0 || ::fcntl(m_hSocket, F_SETFL, flags | O_NONBLOCK) < 0) {
        m_nLastError = errno;
        return FALSE;
    }
    int err = 0;
    if (::connect(m_hSocket, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            const bool bLimit = dwTimeout != 0 && dwTimeout != INFINITE;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwTimeout);
            for (;;) {
                int wait = -1;
                if (bLimit) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()).count();
                    // duration_cast cuts fractions, so with 0.6 ms left the value is 0 and the
                    // attempt already ends with ETIMEDOUT.
                    if (left <= 0) {
                        err = ETIMEDOUT;
                        break;
                    }
                    wait = static_cast<int>(left);
                }
                pollfd p{m_hSocket, POLLOUT, 0};
                const int r = ::poll(&p, 1, wait);
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) {
                    err = errno;
                    break;
                }
                if (r == 0) continue;  // the deadline check above ends it
                // POLLOUT also reports a failed attempt. SO_ERROR gives the outcome and replaces
                // the EINPROGRESS in err: 0 when connected, otherwise an errno such as
                // ECONNREFUSED.
                socklen_t len = sizeof err;
                if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
                break;
            }
        }
    }
    ::fcntl(m_hSocket, F_SETFL, flags);
    m_nLastError = err;
    return err == 0 ? TRUE : FALSE;
}

void CWSASocket::Close()
{
    // The peer-closed flag stays as it is, so IsPeerClosed still answers after Close, until the
    // next Socket resets it.
    if (m_hSocket != INVALID_SOCKET) {
        ::close(m_hSocket);
        m_hSocket = INVALID_SOCKET;
    }
}

int CWSASocket::Send(const void* pData, int nLength)
{
    if (!IsOpen() || !pData || nLength < 0) {
        m_nLastError = EBADF;
        return -1;
    }
    for (;;) {
        const ssize_t n = ::send(m_hSocket, pData, static_cast<size_t>(nLength), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        m_nLastError = n < 0 ? errno : 0;
        return static_cast<int>(n);
    }
}

BOOL CWSASocket::GetPeerName(CString& strAddress, UINT& nPort) const
{
    if (!IsOpen()) return FALSE;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // A peer of another family than IPv4 is refused too, and both output arguments then keep their
    // old values.
    if (::getpeername(m_hSocket, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return FALSE;
    strAddress = CCoreTools::IPAddressFormIP4(ntohl(sa.sin_addr.s_addr));
    nPort = ntohs(sa.sin_port);
    return TRUE;
}

BOOL CWSASocket::SetSockOpt(int nOptionName, const void* pValue, int nLength, int nLevel)
{
    if (!IsOpen() || !pValue || nLength < static_cast<int>(sizeof(int)) || nLevel != SOL_SOCKET_WS) {
        m_nLastError = EINVAL;
        return FALSE;
    }
    // The Winsock option numbers differ from the platform's, so they are translated and never
    // passed through.
    int option;
    switch (nOptionName) {
    case SO_RCVBUF_WS: option = SO_RCVBUF; break;
    case SO_KEEPALIVE_WS: option = SO_KEEPALIVE; break;
    default: m_nLastError = ENOPROTOOPT; return FALSE;
    }
    const int value = *static_cast<const int*>(pValue);
    if (::setsockopt(m_hSocket, SOL_SOCKET, option, &value, sizeof value) != 0) {
        m_nLastError = errno;
        return FALSE;
    }
    m_nLastError = 0;
    return TRUE;
}

BOOL CWSASocket::GetSockOpt(int nOptionName, void* pValue, int* pLength, int nLevel) const
{
    if (!IsOpen() || !pValue || !pLength || *pLength < static_cast<int>(sizeof(int)) || nLevel != SOL_SOCKET_WS)
        return FALSE;
    int option;
    switch (nOptionName) {
    case SO_RCVBUF_WS: option = SO_RCVBUF; break;
    case SO_KEEPALIVE_WS: option = SO_KEEPALIVE; break;
    default: return FALSE;
    }
    int value = 0;
    socklen_t len = sizeof value;
    // Linux reports twice the receive buffer size that was set, so this value need not equal the
    // one given to SetSockOpt.
    if (::getsockopt(m_hSocket, SOL_SOCKET, option, &value, &len) != 0) return FALSE;
    *static_cast<int*>(pValue) = value;
    *pLength = static_cast<int>(sizeof value);
    return TRUE;
}

BOOL CWSASocket::Bind(DWORD dwAddress, int nPort)
{
    // Unlike Connect, port 0 is accepted here: the system then picks a free port.
    if (!IsOpen() || nPort < 0 || nPort > 65535) {
        m_nLastError = IsOpen() ? EINVAL : EBADF;
        return FALSE;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(nPort));
    sa.sin_addr.s_addr = htonl(dwAddress);
    if (::bind(m_hSocket, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        m_nLastError = errno;
        return FALSE;
    }
    m_nLastError = 0;
    return TRUE;
}

BOOL CWSASocket::SetKeepAlive(BOOL bKeepAlive)
{
    const int value = bKeepAlive ? 1 : 0;
    return SetSockOpt(SO_KEEPALIVE_WS, &value, sizeof value);
}

BOOL CWSASocket::SetReceiveTimeout(DWORD dwTimeout)
{
    // Stored even when the socket is closed, and Socket does not reset it, so it may be set in
    // advance; the result only tells whether a socket is open.
    m_dwReceiveTimeout = dwTimeout == INFINITE ? 0 : dwTimeout;
    return IsOpen();
}

int CWSASocket::Receive(void* pData, int nLength)
{
    int bWaited = 0;
    // The stored 0 means no limit, but ReceiveWait takes 0 as "do not wait", hence the change back
    // to INFINITE.
    return ReceiveWithTimeOut(pData, nLength, bWaited, 0, m_dwReceiveTimeout ? m_dwReceiveTimeout : INFINITE, 0);
}

bool CWSASocket::IsDatagram() const
{
    int type = 0;
    socklen_t len = sizeof type;
    return ::getsockopt(m_hSocket, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM;
}

int CWSASocket::ReceiveWithTimeOut(void* pData, int nLength, int& bWaited, int, DWORD dwTimeout, int)
{
    return ReceiveWait(pData, nLength, bWaited, dwTimeout, nullptr);
}

int CWSASocket::ReceiveFrom(void* pData, int nLength, DWORD& dwFromAddress, DWORD dwTimeout)
{
    int bWaited = 0;
    sockaddr_in from{};
    const int n = ReceiveWait(pData, nLength, bWaited, dwTimeout, &from);
    // The n > 0 test is needed because a skipped empty datagram may have filled in a sender before
    // the wait ran out.
    dwFromAddress = n > 0 && from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
    return n;
}

int CWSASocket::ReceiveWait(void* pData, int nLength, int& bWaited, DWORD dwTimeout, sockaddr_in* pFrom)
{
    bWaited = 0;
    if (!IsOpen() || !pData || nLength <= 0) {
        m_nLastError = EBADF;
        return -1;
    }
    const bool bLimit = dwTimeout != INFINITE;
    // Computed once, so interrupted waits and skipped datagrams do not extend the total time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bLimit ? dwTimeout : 0);
    for (;;) {
        // recvfrom overwrites the length, so each pass starts with the full size again.
        socklen_t fromLength = sizeof(sockaddr_in);
        // Reading comes before any wait or event check: data already there is delivered even when
        // the event is set or dwTimeout is 0.
        const ssize_t n = ::recvfrom(m_hSocket, pData, static_cast<size_t>(nLength), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(pFrom), pFrom ? &fromLength : nullptr);
        if (n > 0) {
            m_nLastError = 0;
            return static_cast<int>(n);
        }
        if (n == 0 && IsDatagram()) continue;  // an empty datagram carries nothing
        if (n == 0) {
            // the peer closed: an end, not a pause, so the caller does not wait for more
            m_bPeerClosed = TRUE;
            m_nLastError = 0;
            return -1;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            m_nLastError = errno;
            return -1;
        }
        int wait = -1;
        if (bLimit) {
            // Rounded up, so 0.4 ms left becomes a 1 ms poll instead of an early end. With
            // dwTimeout 0 the result is 0 or less, and the call returns before bWaited is set.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return 0;
            wait = static_cast<int>(left);
        }
        bWaited = 1;
        pollfd p[2] = {{m_hSocket, POLLIN, 0}, {m_hEvent, POLLIN, 0}};
        const int r = ::poll(p, m_hEvent == WSA_INVALID_EVENT ? 1 : 2, wait);
        if (r < 0 && errno != EINTR) {
            m_nLastError = errno;
            return -1;
        }
        // The event is not read here, so it stays set and ends later waits as well. Data that
        // arrived together with it remains queued for the next receive.
        if (r > 0 && m_hEvent != WSA_INVALID_EVENT && (p[1].revents & POLLIN)) return 0;
    }
}
