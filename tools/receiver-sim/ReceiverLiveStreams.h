// Live streams of the receiver simulator (Enigma 2): every channel carries a transport stream of
// its own (TV channels a picture-and-sound fixture, radio channels a sound-only one). Zapping
// changes the current channel; "/web/about", "/web/getcurrent" and "/web/getaudiotracks" report
// the PIDs that the current channel's stream really carries (read from its PAT and PMT), and the
// streaming port sends the stream of the channel a request names. Refusals and missing PIDs can
// be switched on for the tests of bad receivers.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ReceiverSim.h"
#include "ReceiverSimLive.h"
#include "ReceiverStreamPort.h"

class ReceiverLiveStreams {
public:
    struct Channel {
        std::string ref;  // service reference (the stream path)
        std::string name;
        std::string stream;  // transport-stream bytes
        bool radio = false;
    };
    // An elementary stream of a transport stream's first programme.
    struct Pid {
        unsigned pid = 0;
        unsigned streamType = 0;
        bool video = false;
        bool ac3 = false;
    };

    // The pace of the streams until SetBitsPerSecond on Streaming() changes it.
    static constexpr uint64_t kLiveBitsPerSecond = 1500000;

    // Answers the live requests of the simulator (which it must outlive) and serves the streams on
    // a streaming port of its own.
    ReceiverLiveStreams(ReceiverSim& sim, std::vector<Channel> channels, std::string current);
    ~ReceiverLiveStreams();
    ReceiverLiveStreams(const ReceiverLiveStreams&) = delete;
    ReceiverLiveStreams& operator=(const ReceiverLiveStreams&) = delete;

    bool Start(uint16_t port = 0);
    uint16_t StreamPort() const;
    ReceiverStreamPort& Streaming() { return *m_port; }

    std::string Current() const;
    // Every zap request's service reference, in order.
    std::vector<std::string> Zaps() const;
    void ClearZaps();
    // The next `count` zaps are refused (e2state False).
    void RefuseZaps(int count) { m_refuse = count; }
    // The receiver reports no PIDs while set.
    void HidePids(bool hide) { m_hidePids = hide; }

    // Works beside a running receiver's state (which it must outlive as well): zaps go to both,
    // the current service's PIDs and audio tracks come from its stream, the rest from `live`.
    void Follow(ReceiverSimLive& live);
    // One channel for every service of `live`: radio services carry `radio`, TV services whose
    // name ends in "HD" carry `hd`, the others `sd`.
    static std::vector<Channel> ChannelsOf(const ReceiverSimLive& live, const std::string& sd, const std::string& hd,
                                           const std::string& radio);

    // The PMT PID and the elementary streams of a transport stream's first programme.
    static std::vector<Pid> ReadPids(const std::string& stream, unsigned* pmtPid = nullptr);

    // The live reply for a routing-form target, or nullopt for the routes' own.
    std::optional<ReceiverSim::Reply> Answer(const std::string& target);

private:
    const Channel* Find(const std::string& ref) const;

    ReceiverSim& m_sim;
    std::vector<Channel> m_channels;
    mutable std::mutex m_lock;
    std::string m_current;
    std::vector<std::string> m_zaps;
    std::atomic<int> m_refuse{0};
    std::atomic<bool> m_hidePids{false};
    std::unique_ptr<ReceiverStreamPort> m_port;
};
