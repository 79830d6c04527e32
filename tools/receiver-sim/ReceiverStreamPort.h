// The streaming port of the receiver simulator: answers a stream request the way the receivers'
// stream servers do and then sends a transport stream (a fixture file), paced at a bit rate or as
// fast as the peer takes it. Like ReceiverSim it is plain C++ and POSIX sockets.
//
// Enigma 2 (and Fortis, Enigma 1): "GET /<service reference>" gets "HTTP/1.0 200 OK" with
// "Content-Type: video/mpeg"; missing or wrong Basic credentials get 401 with "WWW-Authenticate:
// Basic"; a request that is not "GET /<something> HTTP/x" gets 400.
// Neutrino SD/HD: "GET /<hex PID>,<hex PID>,..." gets "HTTP/1.1 200 OK" with "Server: streamts (ts)"
// and only the packets of those PIDs and of the PAT; a path that is no such list gets 400.
// Both: a path outside the accepted prefix (when one is set) gets 404. The reply head and the
// first stream bytes go out in one segment, as real servers send them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ReceiverSim.h"
#include "StreamServer.h"

class ReceiverStreamPort : public StreamServer
{
public:
    struct Options
    {
        ReceiverSim::Family family = ReceiverSim::Family::Enigma2;
        std::string stream;          // the transport stream to send (bytes of a fixture)
        uint64_t bitsPerSecond = 0;  // pacing; 0: as fast as the peer takes it
        int repeat = 1;              // times the stream is sent; 0: until stopped
        std::size_t firstBytes = 1000;  // stream bytes sent in the reply's segment
        std::string acceptedPrefix;  // paths must begin with it (empty: any path); else 404
        // Misbehaviour after that many stream bytes: stall (hold the connection silent) or drop it.
        std::optional<std::size_t> stallAfter;
        std::optional<std::size_t> dropAfter;
        // When set, the stream of the request's path (empty: 404); else `stream` for every path.
        std::function<std::string(const std::string& path)> streamFor;
        // Each repeat plays on after the one before (clocks moved on, continuity counters carried
        // on: TsLoop), as a receiver's channel does; else the same bytes again.
        bool continuous = false;
        bool keepSent = true;  // keep the bytes sent for SentStreams (off for an endless stream)
    };

    explicit ReceiverStreamPort(Options options);
    ~ReceiverStreamPort() override;
    ReceiverStreamPort(const ReceiverStreamPort&) = delete;
    ReceiverStreamPort& operator=(const ReceiverStreamPort&) = delete;

    // Pacing and faults for the next connections.
    void SetBitsPerSecond(uint64_t bitsPerSecond);
    void SetStallAfter(std::optional<std::size_t> bytes);
    void SetDropAfter(std::optional<std::size_t> bytes);

    // Stream bytes (after the reply head) sent on each connection (empty without keepSent), in
    // order of arrival, and whether the connection has ended.
    std::vector<std::string> SentStreams() const;
    bool WaitForConnectionsEnded(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until connection `index` has sent at least `bytes` stream bytes (needs keepSent).
    bool WaitForSent(std::size_t index, std::size_t bytes, std::chrono::milliseconds timeout) const;
    // The packets of the stream whose PIDs are listed (what a Neutrino stream carries).
    static std::string FilterPIDs(const std::string& stream, const std::vector<unsigned>& pids);
    static std::string ReadFileBytes(const std::string& path);

private:
    void Serve(int fd, std::size_t index) override;

    Options m_options;  // its stream moved into m_stream
    std::shared_ptr<const std::string> m_stream;
    std::vector<std::string> m_sent;
    std::size_t m_ended = 0;
};
