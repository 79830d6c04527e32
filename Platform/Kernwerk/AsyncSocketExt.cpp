/*
 * Opens, binds and closes a plain system socket behind a Winsock-like interface. Create goes
 * through Socket, which closes any earlier handle first, and then binds. Failures return FALSE and
 * leave their code in a per-thread variable that WSAGetLastError reads.
 */
#include "AsyncSocketExt.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Convert.h"

namespace {
// One for each thread, so a failure on one thread does not overwrite the code another is about to
// read.
thread_local int t_lastSocketError = 0;

BOOL Fail(int nError)
{
    t_lastSocketError = nError;
    return FALSE;
}
}  // namespace

int WSAGetLastError() { return t_lastSocketError; }

void WSASetLastError(int nError) { t_lastSocketError = nError; }

CAsyncSocketExt::CAsyncSocketExt() = default;

// Names the class because overrides in derived classes are no longer reached from a base
// destructor.
CAsyncSocketExt::~CAsyncSocketExt() { CAsyncSocketExt::Close(); }

BOOL CAsyncSocketExt::Socket(int nSocketType, long lEvent, int nProtocolType, int nAddressFormat)
{
    Close();
    if (nAddressFormat != AF_INET && nAddressFormat != AF_INET6) return Fail(WSAEINVAL);
    int type = nSocketType | SOCK_CLOEXEC;
    if (lEvent != 0) type |= SOCK_NONBLOCK;
    const int fd = ::socket(nAddressFormat, type, nProtocolType);
    if (fd < 0) return Fail(errno);
    m_hSocket = fd;
    t_lastSocketError = 0;
    return TRUE;
}

BOOL CAsyncSocketExt::Create(UINT nSocketPort, int nSocketType, long lEvent, LPCTSTR lpszSocketAddress)
{
    if (nSocketPort > 65535) return Fail(WSAEINVAL);
    std::string address = lpszSocketAddress ? ToUtf8(CString(lpszSocketAddress)) : std::string();
    // A colon occurs only in IPv6 text, so it decides the family.
    const bool v6 = address.find(':') != std::string::npos;
    if (!Socket(nSocketType, lEvent, 0, v6 ? AF_INET6 : AF_INET)) return FALSE;
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (v6) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = htons(static_cast<uint16_t>(nSocketPort));
        if (::inet_pton(AF_INET6, address.c_str(), &sa->sin6_addr) != 1) {
            Close();
            return Fail(WSAEINVAL);
        }
        len = sizeof *sa;
    } else {
        auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
        sa->sin_family = AF_INET;
        sa->sin_port = htons(static_cast<uint16_t>(nSocketPort));
        sa->sin_addr.s_addr = htonl(INADDR_ANY);
        // An empty address skips the parsing and keeps INADDR_ANY.
        if (!address.empty() && ::inet_pton(AF_INET, address.c_str(), &sa->sin_addr) != 1) {
            Close();
            return Fail(WSAEINVAL);
        }
        len = sizeof *sa;
    }
    if (::bind(m_hSocket, reinterpret_cast<const sockaddr*>(&ss), len) != 0) {
        // Saved first, because closing the socket can change errno.
        const int err = errno;
        Close();
        return Fail(err);
    }
    return TRUE;
}

void CAsyncSocketExt::Close()
{
    if (m_hSocket != INVALID_SOCKET) {
        ::close(m_hSocket);
        // Reset so that a second Close does nothing.
        m_hSocket = INVALID_SOCKET;
    }
}
