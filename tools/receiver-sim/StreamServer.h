// What the simulator's streaming ports share: start and stop on 127.0.0.1, the Basic credentials
// they demand, and the log of request heads that tests wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LoopbackServer.h"

class StreamServer : public LoopbackServer
{
public:
    // Listens on 127.0.0.1:port (0: any free port).
    bool Start(uint16_t port = 0);
    // Closes every connection and joins every thread at once.
    void Stop();
    uint16_t Port() const;
    std::string LastError() const;
    void SetCredentials(std::string user, std::string password);

    // Every request head as received.
    std::vector<std::string> Requests() const;
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

protected:
    using Credentials = std::optional<std::pair<std::string, std::string>>;

    StreamServer() = default;
    // Reads a request head up to its blank line (at most 16 KiB; a peer that closes early leaves a
    // partial head). False when the server stops or the socket fails.
    bool ReadHead(int fd, std::string& head);
    // Logs the head, wakes the waiters and gives the credentials in force.
    Credentials LogRequest(const std::string& head);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;

private:
    Credentials m_credentials;
    std::vector<std::string> m_requests;
    std::string m_lastError;
    uint16_t m_port = 0;
    bool m_running = false;
};
