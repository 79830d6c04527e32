// The socket plumbing both simulator servers share: listening on 127.0.0.1, one thread per
// connection, and waits that end at once when the server stops.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer
{
public:
    virtual ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

protected:
    LoopbackServer();

    // Listens on 127.0.0.1:port (0: any free port) and serves each connection on a thread of its
    // own. False with the reason in `error`. Listen and Close are not called concurrently.
    bool Listen(uint16_t port, std::string& error);
    // Ends every wait of the connections, joins every thread and closes the listening socket. A
    // derived server calls it in its own destructor, before its members go.
    void Close();
    uint16_t BoundPort() const { return m_port; }
    // Readable once Close begins; every wait of a connection polls it.
    int WakeFd() const { return m_wakeRead; }

    // Serves one accepted connection (non-blocking socket; closed after the return). index counts
    // the connections from 0.
    virtual void Serve(int fd, std::size_t index) = 0;

    // Sends everything; false when the peer is gone or the server stops.
    bool SendAll(int fd, const char* data, std::size_t size);
    // True when the server stops before the time is up.
    bool WaitStop(std::chrono::milliseconds timeout);
    bool WaitStopUntil(std::chrono::steady_clock::time_point until);
    // Holds the connection open without a byte until the server stops or the peer goes.
    void HoldSilent(int fd);

private:
    struct Connection;
    void AcceptLoop();

    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    uint16_t m_port = 0;
    std::thread m_acceptThread;
    std::mutex m_connLock;
    std::vector<std::unique_ptr<Connection>> m_connections;
};
