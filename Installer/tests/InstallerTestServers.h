// Servers the Installer's tests start on 127.0.0.1: nginx with a private prefix and a free port,
// and a tiny one-shot HTTP server for answers nginx does not give (cut bodies, no length, odd
// redirects).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "TestEnv.h"

inline int FreeLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

inline bool PortAnswers(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// nginx in the foreground with its own prefix (config, logs, temp folders, document root "www").
// POST to static files is answered like GET, as the update server's pages are read with POST.
// The access log names the request line, status, the cache headers and the content type.
class NginxServer {
public:
    // With https, nginx speaks TLS with a certificate for 127.0.0.1 issued by a CA of its own
    // (CaFile()).
    explicit NginxServer(bool https = false) : m_https(https)
    {
        m_prefix = m_dir.path();
        if (m_https && !MakeCertificates()) return;
        std::filesystem::create_directories(m_prefix + "/www");
        std::filesystem::create_directories(m_prefix + "/logs");
        std::filesystem::create_directories(m_prefix + "/tmp");
        for (int attempt = 0; attempt < 5 && m_pid < 0; ++attempt) Start();
    }
    ~NginxServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    bool Running() const { return m_pid > 0; }
    int Port() const { return m_port; }
    std::string Root() const { return m_prefix + "/www"; }
    std::string Base() const
    {
        return std::string(m_https ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + "/";
    }
    std::string CaFile() const { return m_prefix + "/ca.pem"; }
    // nginx writes a request's line after its answer went out: the log once it holds the text,
    // or as it stands after ten seconds.
    std::string AccessLogWith(const std::string& text) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string log = AccessLog();
        while (log.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            log = AccessLog();
        }
        return log;
    }
    std::string AccessLog() const
    {
        std::ifstream in(m_prefix + "/logs/access.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    bool MakeCertificates()
    {
        const std::string p = "'" + m_prefix + "/";
        std::ofstream(m_prefix + "/san.ext") << "subjectAltName=IP:127.0.0.1\n";
        const std::string cmd =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + p + "ca.key' -out " + p +
            "ca.pem' -subj /CN=Test-CA -days 2 && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
            "-keyout " +
            p + "server.key' -out " + p + "server.csr' -subj /CN=127.0.0.1 && openssl x509 -req -in " + p +
            "server.csr' -CA " + p + "ca.pem' -CAkey " + p + "ca.key' -CAcreateserial -out " + p +
            "server.pem' -days 2 -extfile " + p + "san.ext'";
        return std::system(("{ " + cmd + "; } >/dev/null 2>&1").c_str()) == 0;
    }

    void Start()
    {
        m_port = FreeLoopbackPort();
        const std::string p = m_prefix;
        std::ofstream conf(p + "/nginx.conf");
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "error_log " << p << "/logs/error.log;\npid " << p << "/nginx.pid;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n"
             << "  log_format probe '$request $status \"$http_cache_control\" \"$http_pragma\" "
                "\"$content_type\" $body_bytes_sent';\n"
             << "  access_log " << p << "/logs/access.log probe;\n"
             << "  client_body_temp_path " << p << "/tmp/body;\n  proxy_temp_path " << p << "/tmp/proxy;\n"
             << "  fastcgi_temp_path " << p << "/tmp/fastcgi;\n  uwsgi_temp_path " << p << "/tmp/uwsgi;\n"
             << "  scgi_temp_path " << p << "/tmp/scgi;\n"
             << "  types { text/html html; application/octet-stream msi; }\n  default_type text/plain;\n"
             << "  sendfile on;\n"
             << "  server {\n    listen 127.0.0.1:" << m_port << (m_https ? " ssl" : "") << ";\n    root " << p
             << "/www;\n"
             << (m_https ? "    ssl_certificate " + p + "/server.pem;\n    ssl_certificate_key " + p + "/server.key;\n"
                         : std::string())
             << "    location / { error_page 405 =200 $uri; }\n  }\n}\n";
        conf.close();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execlp("nginx", "nginx", "-p", p.c_str(), "-c", (p + "/nginx.conf").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready when the port answers; gone when nginx ended (the port was taken meanwhile).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return;
            if (PortAnswers(m_port)) {
                m_pid = pid;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    TempDir m_dir;
    bool m_https = false;
    std::string m_prefix;
    int m_port = 0;
    pid_t m_pid = -1;
};

// Answers each connection with the same bytes and closes it (so a body shorter than announced
// arrives cut); with bytes to repeat, it sends them again and again until the client goes (an
// endless body). Stops when destroyed.
class RawHttpServer {
public:
    explicit RawHttpServer(std::string answer, std::string repeat = "")
        : m_answer(std::move(answer)), m_repeat(std::move(repeat))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~RawHttpServer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    int Requests() const { return m_requests; }

private:
    void Serve()
    {
        while (!m_stop) {
            const int c = ::accept(m_listen, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            ++m_requests;
            size_t sent = 0;
            while (sent < m_answer.size()) {
                const ssize_t w = ::send(c, m_answer.data() + sent, m_answer.size() - sent, MSG_NOSIGNAL);
                if (w <= 0) break;
                sent += static_cast<size_t>(w);
            }
            while (!m_repeat.empty() && sent == m_answer.size() && !m_stop &&
                   ::send(c, m_repeat.data(), m_repeat.size(), MSG_NOSIGNAL) > 0) {
            }
            ::shutdown(c, SHUT_WR);
            ::close(c);
        }
    }

    std::string m_answer;
    std::string m_repeat;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

// sha256sum's digest of a file.
inline std::string Sha256Of(const std::string& path)
{
    const std::string cmd = "sha256sum '" + path + "'";
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return {};
    char buf[256] = {0};
    const size_t n = fread(buf, 1, sizeof buf - 1, f);
    ::pclose(f);
    std::string out(buf, n);
    return out.substr(0, out.find(' '));
}
