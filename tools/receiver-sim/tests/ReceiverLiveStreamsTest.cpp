// The simulator's live streams: the PIDs it reports are those ffprobe finds in each stream, zaps
// change the channel (or are refused on demand), and the streaming port sends the channel's stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "ReceiverLiveStreams.h"

namespace {

std::string Fixture(const char* name) { return std::string(QANVIS_SOURCE_DIR) + "/Streaming/tests/data/ts/" + name; }

// The elementary stream PIDs ffprobe sees in a file.
std::set<unsigned> ProbedPids(const std::string& path)
{
    std::set<unsigned> out;
    const std::string command = "ffprobe -v error -show_entries stream=id -of csv=p=0 '" + path + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char line[64];
    while (fgets(line, sizeof line, p))
        if (line[0] == '0' && line[1] == 'x') out.insert(static_cast<unsigned>(std::stoul(line, nullptr, 16)));
    pclose(p);
    return out;
}

}  // namespace

TEST(ReceiverLiveStreams, PidsAreThoseOfEachStream)
{
    for (const char* name : {"sd_mpeg2_mp2_ac3.ts", "hd_h264_ac3.ts", "radio_mp2.ts"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReceiverStreamPort::ReadFileBytes(Fixture(name));
        unsigned pmt = 0;
        std::set<unsigned> read;
        int video = 0;
        for (const auto& pid : ReceiverLiveStreams::ReadPids(bytes, &pmt)) {
            read.insert(pid.pid);
            video += pid.video ? 1 : 0;
        }
        EXPECT_EQ(read, ProbedPids(Fixture(name)));
        EXPECT_NE(pmt, 0u);
        EXPECT_EQ(video, std::string(name) == "radio_mp2.ts" ? 0 : 1);
    }
    // Cut streams and garbage give no PIDs rather than a crash.
    const std::string sd = ReceiverStreamPort::ReadFileBytes(Fixture("sd_mpeg2_mp2_ac3.ts"));
    for (std::size_t cut : {0u, 100u, 188u, 300u, 1000u})
        ReceiverLiveStreams::ReadPids(sd.substr(0, cut));
    EXPECT_TRUE(ReceiverLiveStreams::ReadPids(std::string(188 * 4, '\x47')).empty());
}

TEST(ReceiverLiveStreams, ZapsReportsAndStreams)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start());
    const std::string radio = ReceiverStreamPort::ReadFileBytes(Fixture("radio_mp2.ts"));
    ReceiverLiveStreams live(sim,
                             {{"1:0:1:A:", "TV", ReceiverStreamPort::ReadFileBytes(Fixture("hd_h264_ac3.ts")), false},
                              {"1:0:2:B:", "Radio", radio, true}},
                             "1:0:1:A:");
    ASSERT_TRUE(live.Start());
    auto get = [&](const std::string& path) {
        const std::string command = "curl -s 'http://127.0.0.1:" + std::to_string(sim.Port()) + path + "'";
        std::string out;
        FILE* p = popen(command.c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
        return out;
    };
    EXPECT_NE(get("/web/getcurrent").find("<e2vpid>512</e2vpid>"), std::string::npos);
    live.RefuseZaps(1);
    EXPECT_NE(get("/web/zap?sRef=1:0:2:B:").find("<e2state>False</e2state>"), std::string::npos);
    EXPECT_EQ(live.Current(), "1:0:1:A:");
    EXPECT_NE(get("/web/zap?sRef=1:0:2:B:").find("<e2state>True</e2state>"), std::string::npos);
    EXPECT_EQ(live.Current(), "1:0:2:B:");
    const std::string about = get("/web/about");
    EXPECT_NE(about.find("<e2vpid>N/A</e2vpid>"), std::string::npos);
    EXPECT_NE(about.find("<e2apid>768</e2apid>"), std::string::npos);
    EXPECT_NE(get("/web/zap?sRef=1:0:9:none:").find("<e2state>False</e2state>"), std::string::npos);
    // The streaming port sends the named channel's stream; an unknown one is not found.
    const std::string stream = "curl -s --max-time 2 -o /dev/null -w '%{http_code}' 'http://127.0.0.1:" +
                               std::to_string(live.StreamPort()) + "/1:0:9:none:'";
    FILE* p = popen(stream.c_str(), "r");
    char code[8] = {};
    fgets(code, sizeof code, p);
    pclose(p);
    EXPECT_STREQ(code, "404");
    live.Streaming().Stop();
    sim.Stop();
}
