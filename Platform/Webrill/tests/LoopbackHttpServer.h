// A small HTTP server on 127.0.0.1 for the tests: every connection gets one reply made by the
// test's handler from the request (head and body), or is held open without an answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
public:
    struct Reply {
        std::string raw;     // bytes sent back before the connection is closed
        bool stall = false;  // send nothing; keep the connection until the client drops it
    };
    using Handler = std::function<Reply(const std::string& request)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();

    int Port() const { return m_port; }
    // Requests received so far (head and body as sent).
    std::vector<std::string> Requests();
    // Waits until n requests have arrived; false after ms.
    bool WaitForRequests(size_t n, int ms);
    // Waits until n stalled connections were closed by the client; false after ms.
    bool WaitForDroppedStalls(size_t n, int ms);

    static std::string Response(const std::string& statusLine, const std::string& contentType,
                                const std::string& body);

private:
    void AcceptLoop();
    void Serve(int fd);

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_requests;
    size_t m_droppedStalls = 0;
    std::vector<std::thread> m_connections;
};

// A port on 127.0.0.1 that was free a moment ago (nothing listens on it now).
int FreeLoopbackPort();
