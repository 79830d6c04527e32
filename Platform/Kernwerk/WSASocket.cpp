#include "WSASocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "CoreTools.h"

CWSASocket::CWSASocket() = default;

CWSASocket::~CWSASocket()
{
    CWSASocket::Close();
}

BOOL CWSASocket::Socket(int nAddressFamily, int nType, int nProtocol)
{
    CWSASocket::Close();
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
    if (::getpeername(m_hSocket, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return FALSE;
    strAddress = CCoreTools::IPAddressFormIP4(ntohl(sa.sin_addr.s_addr));
    nPort = ntohs(sa.sin_port);
    return TRUE;
}
