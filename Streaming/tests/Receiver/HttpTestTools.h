// Servers and helpers of the receiver-client tests: a TLS front for the receiver simulator, a real
// nginx started on a free loopback port, Base64 by coreutils, scratch folders.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Trace.h"

extern char** environ;

namespace httptest {

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// Owns one freshly made folder and deletes it with everything in it at the end of the scope.
// Path() is empty when the folder could not be made.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "nhttp.XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated buffer
        // rather than the string's c_str().
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) m_path = buf.data();
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed deletion from throwing out of the destructor; the
        // empty path of a failed mkdtemp is skipped.
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    // A copy would hold the same path, and the first of the two to go would delete the folder
    // under the other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The output of a shell command line, empty when it could not run.
inline std::string RunCommand(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        // The exit status is dropped, so a command that ran and failed is told apart only by what
        // it printed. Only standard output is captured.
        pclose(p);
    }
    return out;
}

// Every trace of its lifetime, with every level on, into a log file of its own.
class ScopedTraceLog {
public:
    // The old level is taken in the initializer list, before KernwerkInitTrace is handed the new
    // one, so the destructor can put it back.
    ScopedTraceLog() : m_oldLevel(KernwerkGetTraceLevel())
    {
        // The value is copied into a string because the setenv below may invalidate the pointer
        // getenv returned. An unset variable leaves m_oldState empty, which the destructor answers
        // with unsetenv instead of an empty value.
        if (const char* old = getenv("XDG_STATE_HOME")) m_oldState = old;
        setenv("XDG_STATE_HOME", m_state.Path().c_str(), 1);
        m_ok = KernwerkInitTrace(CTRACE_LEVEL_ALL, u"nhttp.log");
    }
    ~ScopedTraceLog()
    {
        // The trace is closed while its folder still exists: m_state is a member, so its folder
        // goes only after this body has run.
        KernwerkCloseTrace();
        KernwerkSetTraceLevel(m_oldLevel);
        if (m_oldState) setenv("XDG_STATE_HOME", m_oldState->c_str(), 1);
        else unsetenv("XDG_STATE_HOME");
    }
    bool Ok() const { return m_ok; }
    // Reads the whole file again at each call, so it has to be called while this object, and with
    // it the folder, is alive.
    std::string Text() const { return ReadFile(KernwerkGetLogFilePath()); }

private:
    TempDir m_state;
    DWORD m_oldLevel;
    std::optional<std::string> m_oldState;
    bool m_ok = false;
};

// Base64 of the bytes as coreutils writes it.
inline std::string CoreutilsBase64(const std::string& bytes)
{
    // The bytes travel through a file, so zero bytes and quotes in them never reach the shell.
    TempDir dir;
    const std::string path = dir.Path() + "/in";
    WriteFile(path, bytes);
    // -w0 turns off line wrapping and the final newline, so the output is the bare encoding: "abc"
    // gives "YWJj".
    std::string out = RunCommand("base64 -w0 '" + path + "'");
    return out;
}

// A port on 127.0.0.1 that was free a moment ago.
inline int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port stays 0 from the zeroed struct, which makes bind choose a free port; getsockname
    // then tells which one. The result stays 0 if bind fails. The socket is closed before the
    // return, so the port is not reserved for the caller.
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ::close(fd);
    return port;
}

// Returns a connected socket that the caller must close, or -1 when nothing accepts on the port.
inline int ConnectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Tries to connect every 20 ms until it succeeds or ms have passed. The successful probe is a real
// connection, closed at once without sending a byte, and the server sees it as such. The steady
// clock keeps a change of the system time from stretching or cutting the wait.
inline bool WaitForListener(int port, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ConnectLoopback(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Sends exactly n bytes or returns false; part of them may have gone out by then. With n of 0 it
// succeeds without touching the socket.
inline bool SendAll(int fd, const char* p, size_t n)
{
    while (n) {
        // send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the process.
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// The value of a header line of a captured request head, empty when absent.
inline std::string HeaderOf(const std::string& request, const std::string& name)
{
    // The leading line break ties the match to the start of a header line, so the name cannot
    // match inside another header's value. The comparison is case-sensitive and expects one space
    // after the colon. For "Host" the key is 8 characters long, and the value starts right behind
    // it.
    const std::string key = "\r\n" + name + ": ";
    size_t pos = request.find(key);
    if (pos == std::string::npos) return std::string();
    pos += key.size();
    // Without a closing line break find gives npos, and the huge length that results is cut by
    // substr to the rest of the text.
    return request.substr(pos, request.find("\r\n", pos) - pos);
}

// The User-Agent of a captured request, checked and replaced by "UA" so the bytes can be compared.
inline std::string WithoutUserAgent(const std::string& request, bool* pValid = nullptr)
{
    // Exactly 32 hex digits must stand between the prefix and the line break; 31 or 33 do not
    // match, and the request then comes back unchanged with *pValid false.
    static const std::regex ua("User-Agent: QanvisNG([0-9A-Fa-f]{32})\r\n");
    std::smatch m;
    const bool valid = std::regex_search(request, m, ua);
    if (pValid) *pValid = valid;
    return valid ? std::regex_replace(request, ua, "User-Agent: UA\r\n") : request;
}

// The group takes in the prefix, so a match returns 40 characters: the 8 of "QanvisNG" and the 32
// hex digits. Empty when the header is absent or has another form.
inline std::string UserAgentOf(const std::string& request)
{
    static const std::regex ua("User-Agent: (QanvisNG[0-9A-Fa-f]{32})\r\n");
    std::smatch m;
    return std::regex_search(request, m, ua) ? m[1].str() : std::string();
}

// A self-signed certificate for 127.0.0.1 made by the openssl program; empty paths when it failed.
struct SelfSignedCertificate {
    explicit SelfSignedCertificate(const std::string& dir)
    {
        const std::string c = dir + "/cert.pem", k = dir + "/key.pem";
        // -nodes leaves the key file unencrypted, so it can be loaded without a passphrase. The
        // folder must exist already, and the files stay in it for as long as the caller keeps it.
        const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                                "-subj /CN=127.0.0.1 -days 1 -keyout '" + k + "' -out '" + c + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0 && std::filesystem::exists(c) && std::filesystem::exists(k)) {
            cert = c;
            key = k;
        }
    }
    std::string cert, key;
};

// A TCP server on 127.0.0.1 that hands each connection to the test's handler (after reading the
// request head) on a thread of its own. StopFd() becomes readable when the server stops.
class ScriptedServer {
public:
    using Handler = std::function<void(int fd, const std::string& head, int stopFd)>;
    // Port() stays 0 if the socket, bind, listen or pipe step fails; no thread is started then,
    // and the destructor only closes what was opened. The handler can run on several threads at
    // once, so data it shares needs its own locking. It must leave fd open, as the connection
    // thread closes it afterwards.
    explicit ScriptedServer(Handler handler) : m_handler(std::move(handler))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_listen, 16) != 0) return;
        socklen_t len = sizeof sa;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        if (::pipe2(m_wake, O_CLOEXEC) != 0) return;
        m_port = ntohs(sa.sin_port);
        m_accept = std::thread([this] {
            for (;;) {
                pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
                if (::poll(p, 2, -1) < 0) continue;
                // Nothing is ever written to the pipe. Closing its write end raises a hang-up on
                // the read end that stays set, so the accept thread and every handler polling it
                // notice, whatever the order.
                if (p[1].revents) return;
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                m_threads.emplace_back([this, fd] {
                    std::string head;
                    char buf[4096];
                    // Reads until the blank line that ends the head. The last block may bring body
                    // bytes along, and a client that hangs up early leaves a partial or empty
                    // head; the handler is called in either case.
                    while (head.find("\r\n\r\n") == std::string::npos) {
                        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                        if (n <= 0) break;
                        head.append(buf, static_cast<size_t>(n));
                    }
                    m_handler(fd, head, m_wake[0]);
                    ::close(fd);
                });
            }
        });
    }
    ~ScriptedServer()
    {
        // The order matters: signal the stop, join the accept thread so that m_threads can no
        // longer grow, then join the connection threads. The read end is closed last because
        // handlers may poll it until they return.
        if (m_wake[1] >= 0) ::close(m_wake[1]);
        if (m_accept.joinable()) m_accept.join();
        for (auto& t : m_threads) t.join();
        if (m_listen >= 0) ::close(m_listen);
        if (m_wake[0] >= 0) ::close(m_wake[0]);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    int Port() const { return m_port; }

    // Sleeps ms unless the server stops first (then false).
    static bool Pause(int stopFd, int ms)
    {
        pollfd p{stopFd, POLLIN, 0};
        // Only a timeout makes poll return 0. A stop returns 1 through the hang-up, so a handler
        // can write "if (!Pause(stopFd, 50)) return;" between two pieces of a reply.
        return ::poll(&p, 1, ms) == 0;
    }

private:
    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::thread m_accept;
    std::vector<std::thread> m_threads;
};

// TLS on 127.0.0.1 in front of a plain HTTP server: every connection's request head is passed on
// to the server and its reply back, so the server sees the HTTPS client's request bytes. A client
// that refuses the certificate never gets that far.
class TlsRelay {
public:
    // If the certificate or key does not load, or a socket step fails, Port() stays 0 and no
    // thread runs. The upstream server is not contacted here but once per connection.
    TlsRelay(const std::string& cert, const std::string& key, int upstreamPort) : m_upstream(upstreamPort)
    {
        // OpenSSL writes without MSG_NOSIGNAL: a client that hangs up while the relay still passes
        // a reply on must not end the test process
        ::signal(SIGPIPE, SIG_IGN);
        m_ctx = SSL_CTX_new(TLS_server_method());
        if (!m_ctx || SSL_CTX_use_certificate_file(m_ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_ctx, key.c_str(), SSL_FILETYPE_PEM) != 1)
            return;
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_listen, 16) != 0) return;
        socklen_t len = sizeof sa;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        if (::pipe2(m_wake, O_CLOEXEC) != 0) return;
        m_port = ntohs(sa.sin_port);
        m_accept = std::thread([this] { AcceptLoop(); });
    }
    ~TlsRelay()
    {
        if (m_wake[1] >= 0) ::close(m_wake[1]);
        if (m_accept.joinable()) m_accept.join();
        for (auto& t : m_threads) t.join();
        if (m_listen >= 0) ::close(m_listen);
        if (m_wake[0] >= 0) ::close(m_wake[0]);
        // Freed after the joins, since a connection thread that has just started still calls
        // SSL_new on it.
        if (m_ctx) SSL_CTX_free(m_ctx);
    }
    TlsRelay(const TlsRelay&) = delete;
    TlsRelay& operator=(const TlsRelay&) = delete;

    int Port() const { return m_port; }
    int Handshakes() const { return m_handshakes.load(); }
    // Counted on the connection's thread, so the number can rise a moment after the client has
    // already given up.
    int FailedHandshakes() const { return m_failed.load(); }

private:
    void AcceptLoop()
    {
        for (;;) {
            pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) continue;
            if (p[1].revents) return;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) m_threads.emplace_back([this, fd] { Serve(fd); });
        }
    }

    void Serve(int fd)
    {
        // Limits each wait for client bytes to 10 seconds, so a client that goes silent in the
        // handshake or the head cannot hold up the join in the destructor for good.
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        SSL* ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            ++m_failed;
        } else {
            // Counted before the request is passed on, so a client that holds its reply finds its
            // handshake in the count.
            ++m_handshakes;
            std::string head;
            char buf[16384];
            // Only the head and whatever arrived together with it are forwarded; nothing more is
            // read from the client after that.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            const int up = ConnectLoopback(m_upstream);
            if (up >= 0 && SendAll(up, head.data(), head.size())) {
                for (;;) {
                    // The reply is not parsed: it ends when the upstream server closes its
                    // connection. The poll has no timeout, so the wake pipe is what frees this
                    // thread if the server keeps the connection open.
                    pollfd p[2] = {{up, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
                    if (::poll(p, 2, -1) < 0 || p[1].revents) break;
                    const ssize_t n = ::recv(up, buf, sizeof buf, 0);
                    if (n <= 0 || SSL_write(ssl, buf, static_cast<int>(n)) <= 0) break;
                }
                // Sends the TLS close notice, so the client can tell the end of the reply from a
                // broken connection.
                SSL_shutdown(ssl);
            }
            if (up >= 0) ::close(up);
        }
        SSL_free(ssl);
        ::close(fd);
    }

    int m_upstream;
    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    // Atomic because the connection threads count while the test thread reads.
    std::atomic<int> m_handshakes{0};
    std::atomic<int> m_failed{0};
    std::thread m_accept;
    std::vector<std::thread> m_threads;
};

// nginx from the system, run as one process in the foreground from a configuration in a scratch
// folder: every path it writes (pid, logs, temp files) lies in that folder.
class Nginx {
public:
    // The first of the two paths that may be executed, or an empty string, in which case the
    // constructor starts nothing and Ready() stays false.
    static std::string Program()
    {
        for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
            if (access(p, X_OK) == 0) return p;
        return std::string();
    }

    // `server` is the body of the server block (locations); the listen line is added.
    Nginx(const std::string& prefix, const std::string& server)
    {
        const std::string program = Program();
        if (program.empty()) return;
        // Chosen before the start because the listen line has to name the port.
        m_port = FreeLoopbackPort();
        std::filesystem::create_directories(prefix + "/logs");
        std::filesystem::create_directories(prefix + "/tmp");
        std::ostringstream conf;
        if (geteuid() == 0) conf << "user root;\n";  // as root it would switch to a user of its own
        // With neither daemon nor master process, the spawned process is the server itself, so
        // m_pid is the one to signal and wait for.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << prefix << "/nginx.pid;\n"
             << "error_log " << prefix << "/logs/error.log;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n"
             << "  access_log " << prefix << "/logs/access.log;\n"
             << "  client_body_temp_path " << prefix << "/tmp/body;\n"
             << "  proxy_temp_path " << prefix << "/tmp/proxy;\n"
             << "  fastcgi_temp_path " << prefix << "/tmp/fastcgi;\n"
             << "  uwsgi_temp_path " << prefix << "/tmp/uwsgi;\n"
             << "  scgi_temp_path " << prefix << "/tmp/scgi;\n"
             << "  types { text/xml xml; text/plain txt; text/html html; }\n"
             << "  default_type application/octet-stream;\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << m_port << ";\n"
             << "    server_name localhost;\n"
             << server << "  }\n"
             << "}\n";
        const std::string confPath = prefix + "/nginx.conf";
        WriteFile(confPath, conf.str());

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        const std::string out = prefix + "/logs/stderr.log";
        // Opened in this order, the first open truncates the file and the second appends, so
        // standard error does not cut off what is there.
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::string errLog = prefix + "/logs/error.log";
        // -e names the error log on the command line too, so messages from before the
        // configuration is read also land in the folder.
        const char* argv[] = {program.c_str(), "-p", prefix.c_str(), "-c", confPath.c_str(), "-e", errLog.c_str(),
                              nullptr};
        // After a failed spawn the content of m_pid is not defined, so it is set to -1, which the
        // destructor skips.
        if (posix_spawn(&m_pid, program.c_str(), &fa, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        m_ready = m_pid > 0 && WaitForListener(m_port, 10000);
        // Copied right away because the folder belongs to the caller and may be gone when Log() is
        // asked. It stays empty after a good start.
        if (!m_ready) m_log = ReadFile(out) + ReadFile(errLog);
    }
    ~Nginx()
    {
        // The test for a positive pid matters: kill with -1 would signal every process the user
        // may reach. A server that never became ready is ended here as well. waitpid reaps the
        // child and makes sure it has stopped writing before the caller deletes the folder.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    bool Ready() const { return m_ready; }
    int Port() const { return m_port; }
    const std::string& Log() const { return m_log; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    bool m_ready = false;
    std::string m_log;
};

}  // namespace httptest
