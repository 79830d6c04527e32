// The streaming of a Fortis receiver: its web interface answers "frql?cmd=start_streaming..." and
// then sends the transport stream as UDP datagrams of 7 packets to the port the request names
// (net_client_port), until "frql?cmd=stop_streaming". Attached to a ReceiverSim, whose web
// interface then answers both requests. Datagrams only ever go to 127.0.0.1, whatever client
// address the request names.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ReceiverSim.h"

class FortisUdpStream
{
public:
    struct Options
    {
        std::string stream;          // the transport stream to send (bytes of a fixture)
        uint64_t bitsPerSecond = 0;  // pacing; 0: as fast as the socket takes it
        int repeat = 1;              // times the stream is sent; 0: until stopped
        int error = 0;               // the start reply's streaming error; not 0: nothing is sent
        std::size_t packetsPerDatagram = 7;
        bool keepSent = true;        // keep the bytes sent for Sent (off for an endless stream)
        // Each repeat plays on after the one before (TsLoop), as a receiver's channel does.
        bool continuous = false;
    };

    // Installs itself as the simulator's handler of the two requests.
    FortisUdpStream(ReceiverSim& sim, Options options);
    // Stops sending and removes the handler.
    ~FortisUdpStream();
    FortisUdpStream(const FortisUdpStream&) = delete;
    FortisUdpStream& operator=(const FortisUdpStream&) = delete;

    // Starts and stops received so far.
    int Starts() const;
    int Stops() const;
    // The stream bytes sent since the last start, and whether that sending has ended (stream done
    // or stopped).
    std::string Sent() const;
    bool WaitForSendingEnded(std::chrono::milliseconds timeout) const;
    // Waits until at least that many bytes were sent since the last start.
    bool WaitForSent(std::size_t bytes, std::chrono::milliseconds timeout) const;
    // The port named by the last start request (0: none).
    uint16_t ClientPort() const;

    // The start reply for a streaming error code, as the receiver words it.
    static std::string StartReply(int error);
    // The value of net_client_port in a start request's target; nullopt when missing or invalid.
    static std::optional<uint16_t> ClientPortOf(const std::string& target);

private:
    // Shared with the simulator's handler, which may still run while this object goes.
    struct State;
    ReceiverSim& m_sim;
    std::shared_ptr<State> m_state;
};
