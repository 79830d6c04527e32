// receiver-sim: serves one firmware family's web interface on 127.0.0.1 until SIGINT or SIGTERM.
#include "FortisUdpStream.h"
#include "ReceiverLiveStreams.h"
#include "ReceiverSim.h"
#include "ReceiverSimLive.h"
#include "ReceiverStreamPort.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
// Returns 2 so that main can pass it straight on as the exit status; failures after parsing give
// 1.
int Usage()
{
    std::fprintf(stderr,
                 "usage: receiver-sim --family enigma2|enigma1|neutrino-sd|neutrino-hd|fortis\n"
                 "                    [--port N] [--user U --password P] [--fixtures DIR]\n"
                 "                    [--missing PATH]... [--missing-optional]\n"
                 "                    [--live [--streams DIR]]\n"
                 "                    [--stream FILE.ts [--stream-port N] [--bitrate BITS_PER_SECOND]]\n");
    return 2;
}
}  // namespace

// Runs in a fixed order: parse the options, block the signals, set up and start the web interface,
// start at most one way of streaming, then sleep until a signal. The Fortis datagrams, the
// single-file port and the live channels exclude each other.
int main(int argc, char** argv)
{
    std::optional<ReceiverSim::Family> family;
    long port = 0;
    std::string fixtures = ReceiverSim::DefaultFixtureRoot();
    std::string streams = RECEIVER_SIM_STREAMS;
    std::optional<std::string> user, password, stream;
    // Used by the single-file port and by the live channels alike, since only one of them can run.
    long streamPort = 0;
    unsigned long long bitrate = 0;
    bool live = false;
    std::vector<std::string> missing;
    bool missingOptional = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--live") {
            live = true;
            continue;
        }
        if (arg == "--missing-optional") {
            missingOptional = true;
            continue;
        }
        // Whatever reaches this point must have a value after it, so an option left last on the
        // line ends in the usage text. The flags without a value were handled above.
        if (i + 1 >= argc) return Usage();
        const char* value = argv[++i];
        if (arg == "--family") {
            family = ReceiverSim::FamilyFromName(value);
            if (!family) return Usage();
        } else if (arg == "--port") {
            char* end = nullptr;
            port = std::strtol(value, &end, 10);
            // A character left over after the number refuses the argument, as in 80x. A number too
            // large for long comes back as its limit and fails the range check, so the later cast
            // to 16 bits keeps the value.
            if (*end || port < 0 || port > 65535) return Usage();
        } else if (arg == "--user") {
            user = value;
        } else if (arg == "--password") {
            password = value;
        } else if (arg == "--missing") {
            missing.emplace_back(value);
        } else if (arg == "--fixtures") {
            fixtures = value;
        } else if (arg == "--streams") {
            streams = value;
        } else if (arg == "--stream") {
            stream = value;
        } else if (arg == "--stream-port") {
            char* end = nullptr;
            streamPort = std::strtol(value, &end, 10);
            if (*end || streamPort < 0 || streamPort > 65535) return Usage();
        } else if (arg == "--bitrate") {
            char* end = nullptr;
            bitrate = std::strtoull(value, &end, 10);
            // Zero is accepted and is the same as leaving the option out: no pacing for a single
            // file, the default rate for live channels.
            if (*end) return Usage();
        } else {
            return Usage();
        }
    }
    // The family is required, and a user name without a password, or the reverse, is refused.
    // Later code can therefore test the user alone and read both.
    if (!family || user.has_value() != password.has_value()) return Usage();

    // Blocked before any thread starts, so only sigwait below sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ReceiverSim sim(*family, fixtures);
    if (user) sim.SetCredentials(*user, *password);
    // Adds to the paths given with --missing, so both options can be combined; the whole list is
    // handed over once.
    if (missingOptional)
        for (const std::string& q : ReceiverSim::OptionalQueries(*family)) missing.push_back(q);
    sim.SetMissing(missing);
    // A running receiver: the PC's clock, guides in the current hour, zaps followed.
    std::unique_ptr<ReceiverSimLive> liveState;
    // Installed before the web interface starts, so that the first request already meets the live
    // state.
    if (live) {
        liveState = std::make_unique<ReceiverSimLive>(sim);
        liveState->Install();
    }
    if (!sim.Start(static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "receiver-sim: %s\n", sim.LastError().c_str());
        return 1;
    }
    std::printf("receiver-sim: %s on 127.0.0.1:%u\n", ReceiverSim::FamilyFolder(*family), sim.Port());
    // The streaming port sends the file over and over, at the bit rate when one is given.
    std::unique_ptr<ReceiverStreamPort> streaming;
    // Declared after the simulator and the live state they refer to, so an early return destroys
    // these objects first.
    std::unique_ptr<FortisUdpStream> datagrams;
    if (stream && *family == ReceiverSim::Family::Fortis) {
        // Fortis boxes have no streaming port: the web interface starts UDP streaming.
        FortisUdpStream::Options options{ReceiverStreamPort::ReadFileBytes(*stream), bitrate, 0};
        // An empty result stands for a file that cannot be read, so an empty file is refused as
        // well.
        if (options.stream.empty()) {
            std::fprintf(stderr, "receiver-sim: cannot read %s\n", stream->c_str());
            return 1;
        }
        options.keepSent = false;  // it runs until stopped
        options.continuous = true;
        datagrams = std::make_unique<FortisUdpStream>(sim, options);
        std::printf("receiver-sim: UDP streaming to 127.0.0.1 on start_streaming\n");
    } else if (stream) {
        // Filled by position: family, stream bytes, bit rate, and a repeat count of 0, which means
        // until stopped.
        ReceiverStreamPort::Options options{*family, ReceiverStreamPort::ReadFileBytes(*stream), bitrate, 0};
        options.continuous = true;
        // With an endless stream a kept copy of the sent bytes would grow without limit.
        options.keepSent = false;  // it runs until stopped
        if (options.stream.empty()) {
            std::fprintf(stderr, "receiver-sim: cannot read %s\n", stream->c_str());
            return 1;
        }
        streaming = std::make_unique<ReceiverStreamPort>(options);
        if (user) streaming->SetCredentials(*user, *password);
        if (!streaming->Start(static_cast<uint16_t>(streamPort))) {
            std::fprintf(stderr, "receiver-sim: %s\n", streaming->LastError().c_str());
            return 1;
        }
        // Asks the port object instead of printing the option: with port 0 the system picks a free
        // one, known only after Start.
        std::printf("receiver-sim: streaming on 127.0.0.1:%u\n", streaming->Port());
    }
    // A running Enigma 2 box streams every channel: TV channels a picture-and-sound stream, radio
    // channels a sound-only one, and it reports the PIDs of the stream of the current channel.
    std::unique_ptr<ReceiverLiveStreams> channels;
    // A file named with --stream takes precedence over the live channels. The live state is sure
    // to exist here because the same flag created it.
    if (live && !stream && *family == ReceiverSim::Family::Enigma2) {
        const std::string sd = ReceiverStreamPort::ReadFileBytes(streams + "/sd_mpeg2_mp2_ac3.ts"),
                          hd = ReceiverStreamPort::ReadFileBytes(streams + "/hd_h264_ac3.ts"),
                          radio = ReceiverStreamPort::ReadFileBytes(streams + "/radio_mp2.ts");
        // All three files are needed, as each kind of channel has its own stream.
        if (sd.empty() || hd.empty() || radio.empty()) {
            std::fprintf(stderr, "receiver-sim: cannot read the streams in %s\n", streams.c_str());
            return 1;
        }
        // The service the fixtures report as current until the first zap.
        std::string current;
        if (const auto reply = sim.RoutedReply("/web/getcurrent")) {
            // The opening tag is 20 characters long, so the value begins at a + 20 and ends before
            // the next angle bracket. With the tag at 100 and the bracket at 150, the value is the
            // 30 characters from 120 on. If the tag or the bracket is not found, b is npos and the
            // reference stays empty.
            const std::size_t a = reply->body.find("<e2servicereference>");
            const std::size_t b = a == std::string::npos ? a : reply->body.find('<', a + 20);
            if (b != std::string::npos) current = reply->body.substr(a + 20, b - a - 20);
        }
        channels = std::make_unique<ReceiverLiveStreams>(
            sim, ReceiverLiveStreams::ChannelsOf(*liveState, sd, hd, radio), current);
        channels->Follow(*liveState);
        // Paced like a receiver (ReceiverLiveStreams::kLiveBitsPerSecond) unless a rate is given.
        if (bitrate) channels->Streaming().SetBitsPerSecond(bitrate);
        if (user) channels->Streaming().SetCredentials(*user, *password);
        if (!channels->Start(static_cast<uint16_t>(streamPort))) {
            std::fprintf(stderr, "receiver-sim: %s\n", channels->Streaming().LastError().c_str());
            return 1;
        }
        std::printf("receiver-sim: streaming on 127.0.0.1:%u\n", channels->StreamPort());
    }
    // Output to a pipe or file is buffered, and the process now sleeps until a signal. Without the
    // flush, a script that started it could not read the port numbers.
    std::fflush(stdout);

    int received = 0;
    // The signals were blocked before, so one that arrived during the set-up is still pending and
    // ends this wait at once.
    sigwait(&signals, &received);
    if (streaming) streaming->Stop();
    // The web interface stops before the streaming objects built on it are released, and those go
    // while the simulator object itself still exists.
    sim.Stop();
    channels.reset();
    datagrams.reset();
    return 0;
}
