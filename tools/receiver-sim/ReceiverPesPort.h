// The PES streaming port of the receiver simulator, as the receivers' PES stream servers answer:
// "GET /<PID in hex>" gets "HTTP/1.1 200 OK" with "Server: streamts (ps)" and then the PES
// packets of that PID, taken from a transport stream (a fixture) from its first packet start on.
// A PID the stream does not carry gets 404, a path that is no hex PID 400, missing or wrong
// Basic credentials 401. One connection per PID; several may run at once.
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

#include "StreamServer.h"

class ReceiverPesPort : public StreamServer
{
public:
    struct Options
    {
        std::string stream;          // the transport stream whose PIDs are served
        uint64_t bitsPerSecond = 0;  // pacing of each connection; 0: as fast as the peer takes it
        bool holdAtEnd = false;      // after the data: keep the connection open and silent
    };

    explicit ReceiverPesPort(Options options);
    ~ReceiverPesPort() override;
    ReceiverPesPort(const ReceiverPesPort&) = delete;
    ReceiverPesPort& operator=(const ReceiverPesPort&) = delete;

    // The PES bytes of one PID of a transport stream: the payloads of its packets from the first
    // one that starts a packet.
    static std::string PesOfPid(const std::string& stream, unsigned pid);

private:
    void Serve(int fd, std::size_t index) override;

    Options m_options;
};
