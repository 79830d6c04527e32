/*
 * Finds a running instance of the program through its lock file and asks it over a local socket to
 * shut down. PreviousInstanceRunning must succeed first: it leaves the mapping file open, and
 * RequestPreviousInstanceShutdown reads the window id from it before it connects. A valid answer
 * also records the peer's process id, which WaitForAnsweringProcessEnd then watches through a pid
 * descriptor. Files and the socket's peer count only when they belong to the expected user or
 * root.
 */
#include "InstanceChecker.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/syscall.h>

#include <chrono>
#include <cstring>

#include "Convert.h"
#include "SingleInstanceExchange.h"

namespace {
// Opens a file of the exchange without following a link and without blocking on a FIFO, and
// only when it is a regular file of an accepted owner.
template <typename Accept> int OpenExchangeFile(const std::string& path, Accept accepted)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // Checked on the open descriptor, so that the file judged here is the same one the caller goes
    // on to use.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !accepted(st.st_uid)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether another process holds a lock on the file, of either kind (record or whole-file).
bool LockHeld(int fd)
{
    struct flock fl {};
    // A write lock is asked about because it conflicts with read and write record locks alike;
    // F_GETLK reports a conflict and takes no lock itself.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) return true;
    // Whole-file locks are separate from record locks on Linux and need a try of their own.
    // EWOULDBLOCK means an exclusive one is held; a lock gained here is given back at once.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    ::flock(fd, LOCK_UN);
    return false;
}

int Remaining(std::chrono::steady_clock::time_point end)
{
    // Gives 0 once the deadline has passed, because poll would take a negative value as a wait
    // without end.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

CInstanceChecker::CInstanceChecker(LPCTSTR lpszName) : m_strName(lpszName ? lpszName : u"")
{
    m_uid = SingleInstanceExchange::InvokingUser();
    m_strFolder = SingleInstanceExchange::RuntimeFolder(m_uid);
}

CInstanceChecker::~CInstanceChecker() { CloseMapping(); }

CString CInstanceChecker::GetMappingName() const
{
    CString name = m_strName + SingleInstanceExchange::kMappingSuffix;
    name.Remove(u' ');
    return name;
}

std::string CInstanceChecker::PathOf(const char* suffix) const
{
    return m_strFolder + "/" + TextConv::ToUtf8(GetMappingName().str()) + suffix;
}

BOOL CInstanceChecker::PreviousInstanceRunning()
{
    // Drops the file of an earlier call, so that repeated checks leak no descriptor and a FALSE
    // leaves no mapping open.
    CloseMapping();
    auto accepted = [this](uid_t owner) { return OwnerAccepted(owner); };
    const int lock = OpenExchangeFile(PathOf(SingleInstanceExchange::kLockSuffix), accepted);
    if (lock < 0) return FALSE;
    // A lock file left by a program that was killed is not held by anyone: not running.
    const bool running = LockHeld(lock);
    ::close(lock);
    if (!running) return FALSE;
    m_hMapping = OpenExchangeFile(PathOf(SingleInstanceExchange::kMapSuffix), accepted);
    return m_hMapping >= 0 ? TRUE : FALSE;
}

void CInstanceChecker::CloseMapping()
{
    if (m_hMapping >= 0) ::close(m_hMapping);
    m_hMapping = -1;
}

BOOL CInstanceChecker::RequestPreviousInstanceShutdown(LRESULT& lAnswer)
{
    lAnswer = 0;
    m_answerPid = 0;
    if (m_hMapping < 0) return FALSE;
    unsigned char bytes[4];
    // Read at offset 0 on every attempt, so a window id written since the last one is seen. The
    // bytes are little-endian: 2C 01 00 00 gives 44 + 1 * 256 = 300.
    if (::pread(m_hMapping, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return FALSE;
    const DWORD window = static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
                         (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);

    std::lock_guard<std::mutex> guard(m_lock);
    // No main window yet: there is nobody to send to.
    if (window == 0) return TRUE;

    const std::string path = PathOf(SingleInstanceExchange::kSocketSuffix);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must fit together with its closing zero; a longer one counts as no answer.
    if (path.size() >= sizeof addr.sun_path) return TRUE;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return TRUE;
    // One deadline covers connecting, sending and receiving: of 5000 ms, 2000 spent on the
    // connection leave 3000 for the rest.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_dwAnswerTimeout);
    auto fail = [s]() {
        ::close(s);
        return TRUE;
    };
    if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) return fail();
        pollfd p{s, POLLOUT, 0};
        if (::poll(&p, 1, Remaining(end)) != 1) return fail();
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return fail();
    }
    // Only the program's own user (or root) may answer for it.
    ucred cred{};
    socklen_t credLen = sizeof cred;
    if (::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) != 0 || !OwnerAccepted(cred.uid)) return fail();

    const std::string request = std::string(SingleInstanceExchange::kInstallerShutdown) + "\n";
    size_t sent = 0;
    // A send may take only part of the request, so the loop goes on from what was sent.
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // Installer.
    while (sent < request.size()) {
        const ssize_t w = ::send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (w > 0) {
            sent += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd p{s, POLLOUT, 0};
            if (::poll(&p, 1, Remaining(end)) == 1) continue;
        }
        return fail();
    }

    std::string answer;
    // The answer may come in pieces; it is complete at the first line feed. One that reaches the
    // size limit without a line feed is given up.
    while (answer.find('\n') == std::string::npos) {
        if (answer.size() >= SingleInstanceExchange::kMaxAnswer) return fail();
        pollfd p{s, POLLIN, 0};
        const int r = ::poll(&p, 1, Remaining(end));
        if (r < 0 && errno == EINTR) continue;
        if (r != 1) return fail();
        char buf[SingleInstanceExchange::kMaxAnswer];
        const ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return fail();
        answer.append(buf, static_cast<size_t>(n));
    }
    ::close(s);
    answer.resize(answer.find('\n'));
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    char* endp = nullptr;
    errno = 0;
    const long long value = std::strtoll(answer.c_str(), &endp, 10);
    // The whole line must be a number: "1\r\n" is cut to "1" and gives 1, while "1x" or an empty
    // line leaves the answer 0 and no process to wait for.
    if (!answer.empty() && endp && *endp == '\0' && errno == 0) {
        lAnswer = static_cast<LRESULT>(value);
        m_answerPid = cred.pid;
    }
    return TRUE;
}

BOOL CInstanceChecker::WaitForAnsweringProcessEnd(DWORD dwMilliseconds)
{
    if (m_answerPid <= 0) return TRUE;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_answerPid, 0));
    // Gone already.
    if (pidfd < 0) return errno == ESRCH ? TRUE : FALSE;
    pollfd p{pidfd, POLLIN, 0};
    // With 0 ms this look is all that happens, so the call then only asks whether the process has
    // ended.
    bool ended = ::poll(&p, 1, 0) == 1;
    if (!ended && dwMilliseconds > 0) {
        // The pid descriptor turns readable when the process ends; the timer bounds the wait.
        QEventLoop loop;
        QSocketNotifier notifier(pidfd, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(static_cast<int>(dwMilliseconds));
        loop.exec();
        // Either the notifier or the timer may have ended the loop; asking the descriptor again
        // tells which.
        ended = ::poll(&p, 1, 0) == 1;
    }
    ::close(pidfd);
    return ended ? TRUE : FALSE;
}
