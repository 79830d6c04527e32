/*
 * Lets a starting program learn whether another copy already runs for this user, and carries short
 * requests to that copy. An exclusive lock on a file decides who is first; the holder then writes
 * a small handle file, binds a local socket and starts one listener thread that serves connections
 * one after another. A later start, or the installer, goes through Request, which sends one line
 * and reads one number back. The tracked window is atomic because the listener thread reads it
 * while another thread may set it.
 */
#include "InstanceChecker.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Convert.h"
#include "SingleInstanceExchange.h"
#include "Trace.h"

const UINT WM_QANVSNG_INSTALLER_SHUTDOWN = RegisterWindowMessage(u"QANVSNG_INSTALLER_SHUTDOWN");

const TCHAR CInstanceChecker::szActivateRequest[] = u"activate";
const TCHAR CInstanceChecker::szShutdownRequest[] = u"QANVSNG_INSTALLER_SHUTDOWN";

namespace {
constexpr int kRequestTimeoutMs = 2000;   // a peer that sends no line in time is dropped
constexpr int kShutdownAnswerMs = 15000;  // the main window answers once it has started to close
constexpr size_t kMaxLine = 64;

// Waits for fd to become ready, bounded; false on time-out or when `wake` fires.
bool WaitFor(int fd, short events, int timeoutMs, int wake = -1)
{
    // A fixed end time, so polls restarted after a signal do not lengthen the whole wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        const int r = poll(p, wake >= 0 ? 2 : 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        // The wake descriptor wins even when fd is ready too, so a stop is not delayed by pending
        // input.
        if (wake >= 0 && p[1].revents) return false;
        return true;
    }
}

// One line (without its end), bounded in time and length.
bool ReadLine(int fd, std::string& line, int timeoutMs, int wake = -1)
{
    line.clear();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Each byte gets only the time left of the whole limit, so a peer sending one byte now and
        // then cannot stretch it.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !WaitFor(fd, POLLIN, static_cast<int>(left), wake)) return false;
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        // A line of exactly 64 characters still passes; the 65th character ends the read with
        // false.
        if (line.size() >= kMaxLine) return false;
        line += c;
    }
}

bool WriteAll(int fd, const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has
        // hung up into an error return; without it SIGPIPE could end the program.
        const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which the copy below includes; a longer
    // one is refused rather than cut, as a cut path would name another file.
    if (path.size() >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}
}  // namespace

// Builds the name that the lock, map and socket files share: "My App" gives
// "MyAppCSingleInstanceChecker". Both sides must pass the same name to meet.
CInstanceChecker::CInstanceChecker(LPCTSTR lpszName)
{
    CString name(lpszName ? lpszName : u"");
    name += u"CSingleInstanceChecker";
    name.Remove(u' ');
    m_strMappingName = name;
    m_folder = TextConv::ToUtf8(GetRuntimeFolder().GetString());
}

// The lock is released last. Were it released before the files are removed, a new start could take
// it and publish its own files, which this instance would then delete. An instance that never
// published leaves the files alone, since they belong to the running one.
CInstanceChecker::~CInstanceChecker()
{
    StopListening();
    if (m_published) {
        unlink(PathOf(SingleInstanceExchange::kSocketSuffix).c_str());
        unlink(PathOf(SingleInstanceExchange::kMapSuffix).c_str());
    }
    // The lock file itself stays: removing it could let two starts lock two different files.
    if (m_lockFd >= 0) close(m_lockFd);
}

// The result of mkdir is not looked at, as the folder may exist from an earlier run;
// SetAppIsInitializing checks its type and owner before anything is published there.
CString CInstanceChecker::GetRuntimeFolder()
{
    const std::string folder = SingleInstanceExchange::RuntimeFolder(geteuid());
    // Only the private fallback is ours to make; a login's runtime folder already exists.
    if (folder.rfind("/tmp/", 0) == 0) mkdir(folder.c_str(), 0700);
    return CString(TextConv::FromUtf8(folder + "/").c_str());
}

std::string CInstanceChecker::PathOf(const char* suffix) const
{
    return m_folder + TextConv::ToUtf8(m_strMappingName.GetString()) + suffix;
}

// Tries the lock without waiting. FALSE also comes back when the file cannot be opened or locked
// for another reason, so only m_lockFd tells whether this instance holds the lock.
BOOL CInstanceChecker::PreviousInstanceRunning()
{
    if (m_lockFd >= 0) return FALSE;  // this instance is the one
    const std::string path = PathOf(SingleInstanceExchange::kLockSuffix);
    // O_CLOEXEC matters for the lock: a flock lives as long as any copy of its descriptor, so a
    // program started from here would otherwise keep it after this one ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CInstanceChecker::PreviousInstanceRunning: %s cannot be opened (%s)...",
               path.c_str(), std::strerror(errno));
        return FALSE;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lockFd = fd;
        return FALSE;
    }
    // Saved first, because close may change errno.
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) return TRUE;
    CTRACE(CTRACE_LEVEL_FAILURE, "CInstanceChecker::PreviousInstanceRunning: %s cannot be locked (%s)...", path.c_str(),
           std::strerror(err));
    return FALSE;
}

// Writes a temporary file and renames it over the real one, so a reader finds either the old four
// bytes or the new ones, never a part. Handle 0x1234 is stored as 34 12 00 00.
BOOL CInstanceChecker::WriteMapping(DWORD dwHandle)
{
    const std::string path = PathOf(SingleInstanceExchange::kMapSuffix);
    const std::string temp = path + ".new";
    const BYTE bytes[4] = {static_cast<BYTE>(dwHandle), static_cast<BYTE>(dwHandle >> 8),
                           static_cast<BYTE>(dwHandle >> 16), static_cast<BYTE>(dwHandle >> 24)};
    // O_EXCL below fails on an existing file, so a leftover of an interrupted write has to go
    // first.
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return FALSE;
    const bool written = write(fd, bytes, 4) == 4;
    if (close(fd) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return FALSE;
    }
    return TRUE;
}

BOOL CInstanceChecker::ReadMappedHandle(DWORD& dwHandle) const
{
    const int fd = open(PathOf(SingleInstanceExchange::kMapSuffix).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return FALSE;
    BYTE bytes[4] = {};
    const bool ok = read(fd, bytes, 4) == 4;
    close(fd);
    if (!ok) return FALSE;
    dwHandle = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 | static_cast<DWORD>(bytes[2]) << 16 |
               static_cast<DWORD>(bytes[3]) << 24;
    return TRUE;
}

// Takes the lock if that has not happened yet, then publishes in a fixed order: folder check,
// mapping, socket, wake pipe, thread. A repeated call finds the listening socket and returns TRUE
// at once.
BOOL CInstanceChecker::SetAppIsInitializing()
{
    if (m_lockFd < 0 && PreviousInstanceRunning()) return FALSE;
    // PreviousInstanceRunning returns FALSE on errors as well, so the lock is checked again here.
    if (m_lockFd < 0) return FALSE;
    if (m_listenFd >= 0) return TRUE;
    // The folder must be this user's alone.
    struct stat st {};
    // The trailing slash must go: with it lstat would follow a symbolic link to its target, and
    // the directory test would no longer refuse the link.
    const std::string folder = m_folder.substr(0, m_folder.size() - 1);
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CInstanceChecker::SetAppIsInitializing: %s is not this user's folder...",
               folder.c_str());
        return FALSE;
    }
    if (!WriteMapping(0)) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CInstanceChecker::SetAppIsInitializing: the mapping cannot be written (%s)...",
               std::strerror(errno));
        return FALSE;
    }
    // Set as soon as the mapping exists, so the destructor removes it even if a later step fails.
    m_published = true;
    // Holding the lock, any socket left here is one of a killed instance.
    const std::string path = PathOf(SingleInstanceExchange::kSocketSuffix);
    unlink(path.c_str());
    sockaddr_un addr;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !FillAddress(path, addr) || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CInstanceChecker::SetAppIsInitializing: no socket %s (%s)...", path.c_str(),
               std::strerror(errno));
        if (fd >= 0) close(fd);
        return FALSE;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) {
        close(fd);
        return FALSE;
    }
    // The descriptors are stored before the thread starts because Listen reads them without a
    // lock; they stay unchanged until StopListening has joined it.
    m_listenFd = fd;
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    m_listener = std::thread([this] { Listen(); });
    return TRUE;
}

BOOL CInstanceChecker::TrackFirstInstanceRunning(HWND hMainWnd)
{
    // Stored before listening starts, so that a request served right away already finds the
    // window.
    m_hTracked.store(hMainWnd);
    if (!m_published && !SetAppIsInitializing()) return FALSE;
    return WriteMapping(HwndToHandle(hMainWnd));
}

void CInstanceChecker::Listen()
{
    for (;;) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[1].revents) return;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Serve(fd);
        close(fd);
    }
}

// Handles one connection: checks the peer's user, reads the request line, then writes the answer
// as decimal text. A refused, late or unknown request gets no answer line, which makes Request
// fail on the other side.
void CInstanceChecker::Serve(int fd)
{
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || (peer.uid != geteuid() && peer.uid != 0)) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CInstanceChecker: request of user %u refused...",
               static_cast<unsigned>(peer.uid));
        return;
    }
    std::string line;
    // With the wake pipe passed along, a silent client cannot hold up the stop for the full two
    // seconds.
    if (!ReadLine(fd, line, kRequestTimeoutMs, m_wakeRead)) return;
    LRESULT answer = 0;
    if (line == TextConv::ToUtf8(szActivateRequest)) {
        answer = OnActivateRequest() ? 1 : 0;
    } else if (line == TextConv::ToUtf8(szShutdownRequest)) {
        answer = OnShutdownRequest();
    } else {
        CTRACE(CTRACE_LEVEL_FAILURE, "CInstanceChecker: unknown request refused...");
        return;
    }
    WriteAll(fd, std::to_string(static_cast<long long>(answer)) + "\n");
}

// Wakes the thread, joins it, and only then closes the descriptors, which it may still be using.
// The byte is never read back, so the pipe stays readable and ends a wait in ReadLine as well as
// the one in Listen. Does nothing when listening never started.
void CInstanceChecker::StopListening()
{
    if (m_wakeWrite >= 0) {
        const char c = 'q';
        (void)!write(m_wakeWrite, &c, 1);
    }
    if (m_listener.joinable()) m_listener.join();
    for (int* fd : {&m_listenFd, &m_wakeRead, &m_wakeWrite}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

BOOL CInstanceChecker::OnActivateRequest()
{
    const HWND hWnd = m_hTracked.load();
    if (!hWnd || !IsWindow(hWnd)) return FALSE;
    // Posted, so the answer tells that the message was queued, not that the window has been
    // restored.
    return PostMessage(hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
}

LRESULT CInstanceChecker::OnShutdownRequest()
{
    const HWND hWnd = m_hTracked.load();
    if (!hWnd || !IsWindow(hWnd)) return 0;
    // Sent rather than posted, because the window's own result is the answer; the listener takes
    // no other connection until it returns.
    return SendMessage(hWnd, WM_QANVSNG_INSTALLER_SHUTDOWN, 0, 0);
}

// Opens one connection per request. bSent turns TRUE only after a complete numeric answer, so a
// failed connection, a time-out and a malformed reply all leave it FALSE with lAnswer 0.
BOOL CInstanceChecker::Request(LPCTSTR request, int timeoutMs, BOOL& bSent, LRESULT& lAnswer)
{
    bSent = FALSE;
    lAnswer = 0;
    sockaddr_un addr;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return FALSE;
    if (!FillAddress(PathOf(SingleInstanceExchange::kSocketSuffix), addr) || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        !WriteAll(fd, TextConv::ToUtf8(request) + "\n")) {
        close(fd);
        return FALSE;
    }
    std::string line;
    const bool answered = ReadLine(fd, line, timeoutMs);
    close(fd);
    // An empty line is refused here, since strtoll would read it as 0.
    if (!answered || line.empty()) return FALSE;
    char* end = nullptr;
    const long long value = std::strtoll(line.c_str(), &end, 10);
    // Anything after the number, as in "1x", makes the reply invalid.
    if (!end || *end) return FALSE;
    bSent = TRUE;
    lAnswer = static_cast<LRESULT>(value);
    return TRUE;
}

// An answer of 0, as from an instance with no window tracked yet, counts as failure too.
BOOL CInstanceChecker::ActivatePreviousInstance()
{
    BOOL sent = FALSE;
    LRESULT answer = 0;
    return Request(szActivateRequest, kRequestTimeoutMs, sent, answer) && answer == 1;
}

BOOL CInstanceChecker::RequestPreviousInstanceShutdown(BOOL& bSent, LRESULT& lAnswer)
{
    return Request(szShutdownRequest, kShutdownAnswerMs, bSent, lAnswer);
}
