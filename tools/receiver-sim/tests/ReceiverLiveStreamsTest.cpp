// The simulator's live streams: the PIDs it reports are those ffprobe finds in each stream, zaps
// change the channel (or are refused on demand), and the streaming port sends the channel's stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "ReceiverLiveStreams.h"
#include "SimProcess.h"
#include "TsLoop.h"

namespace {

std::string Output(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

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
    for (std::size_t cut : {0u, 100u, 188u, 300u, 1000u}) ReceiverLiveStreams::ReadPids(sd.substr(0, cut));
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
    const std::string stream =
        "curl -s --max-time 2 -o /dev/null -w '%{http_code}' 'http://127.0.0.1:" + std::to_string(live.StreamPort()) +
        "/1:0:9:none:'";
    FILE* p = popen(stream.c_str(), "r");
    char code[8] = {};
    fgets(code, sizeof code, p);
    pclose(p);
    EXPECT_STREQ(code, "404");
    live.Streaming().Stop();
    sim.Stop();
}

namespace {

// Per PID, whether every continuity counter follows the one before (packets with payload count on,
// others repeat it).
bool CountersRunOn(const std::string& ts, std::string* what)
{
    std::map<unsigned, int> last;
    for (std::size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const auto* p = reinterpret_cast<const unsigned char*>(ts.data() + at);
        const unsigned pid = ((p[1] & 0x1Fu) << 8) | p[2];
        const int cc = p[3] & 0x0F;
        const auto it = last.find(pid);
        if (it != last.end()) {
            const int want = (p[3] & 0x10) ? (it->second + 1) & 0x0F : it->second;
            if (cc != want) {
                *what = "PID " + std::to_string(pid) + " at packet " + std::to_string(at / 188) + ": " +
                        std::to_string(cc) + " after " + std::to_string(it->second);
                return false;
            }
        }
        last[pid] = cc;
    }
    return true;
}

// The largest step between two time stamps in a row of each stream ffprobe finds, in 90 kHz ticks;
// a step back counts as its size.
std::map<std::string, long long> LargestSteps(const std::string& path)
{
    std::map<std::string, long long> out;
    std::map<std::string, long long> prev;
    const std::string list =
        Output("ffprobe -v error -show_entries packet=stream_index,pts -of csv=p=0 '" + path + "'");
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t eol = list.find('\n', pos);
        if (eol == std::string::npos) eol = list.size();
        const std::string line = list.substr(pos, eol - pos);
        pos = eol + 1;
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos || line.size() <= comma + 1 || !std::isdigit(line[comma + 1])) continue;
        const std::string stream = line.substr(0, comma);
        const long long pts = std::stoll(line.substr(comma + 1));
        if (prev.count(stream)) out[stream] = std::max(out[stream], std::llabs(pts - prev[stream]));
        prev[stream] = pts;
    }
    return out;
}

}  // namespace

// A channel runs on: its stream, read over HTTP for three rounds of the fixture, has no seam where
// the fixture starts again. Clocks go on (no step back, none longer than a few pictures), counters
// go on, and ffmpeg decodes all of it without one error.
TEST(ReceiverLiveStreams, ChannelsRunOnWhereTheFixtureStartsAgain)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start());
    const char* names[] = {"sd_mpeg2_mp2_ac3.ts", "hd_h264_ac3.ts", "radio_mp2.ts"};
    std::vector<ReceiverLiveStreams::Channel> channels;
    for (const char* name : names)
        channels.push_back({std::string("1:0:1:") + name + ":", name, ReceiverStreamPort::ReadFileBytes(Fixture(name)),
                            std::string(name) == "radio_mp2.ts"});
    ReceiverLiveStreams live(sim, channels, channels[0].ref);
    live.Streaming().SetBitsPerSecond(0);  // three rounds as fast as they are taken
    ASSERT_TRUE(live.Start());
    char folder[] = "/tmp/live-loop-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    for (const auto& c : channels) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.stream.empty());
        const std::string path = std::string(folder) + "/" + c.name;
        const std::size_t rounds = 3;
        Output("curl -s --max-time 20 'http://127.0.0.1:" + std::to_string(live.StreamPort()) + "/" + c.ref +
               "' | head -c " + std::to_string(rounds * c.stream.size()) + " > '" + path + "'");
        const std::string got = ReceiverStreamPort::ReadFileBytes(path);
        ASSERT_EQ(got.size(), rounds * c.stream.size());
        // the first round is the fixture as it is
        EXPECT_TRUE(got.compare(0, c.stream.size(), c.stream) == 0);
        std::string what;
        EXPECT_TRUE(CountersRunOn(got, &what)) << what;
        for (const auto& [stream, step] : LargestSteps(path)) EXPECT_LT(step, 9000) << "stream " << stream;
        EXPECT_EQ(Output("ffmpeg -nostdin -v error -xerror -i '" + path + "' -f null - 2>&1; echo rc=$?"), "rc=0\n");
    }
    Output(std::string("rm -rf '") + folder + "'");
    live.Streaming().Stop();
    sim.Stop();
}

// Rounds of a stream whose 33-bit clock wraps inside it: the rounds go on across the wrap too.
TEST(TsLoop, RoundsRunOnAcrossTheClockWrap)
{
    const std::string wrap = ReceiverStreamPort::ReadFileBytes(Fixture("pts_wrap.ts"));
    ASSERT_FALSE(wrap.empty());
    const TsLoop loop(wrap);
    EXPECT_EQ(loop.Round(wrap, 0), wrap);
    std::string rounds;
    for (std::size_t r = 0; r < 3; ++r) rounds += loop.Round(wrap, r);
    char folder[] = "/tmp/ts-loop-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/wrap.ts";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(rounds.data(), 1, rounds.size(), f);
    std::fclose(f);
    std::string what;
    EXPECT_TRUE(CountersRunOn(rounds, &what)) << what;
    // ffprobe unwraps the clock: the steps are those of one picture or sound frame, the seams too
    const auto steps = LargestSteps(path);
    EXPECT_EQ(steps.size(), 2u);
    for (const auto& [stream, step] : steps) EXPECT_LT(step, 9000) << "stream " << stream;
    EXPECT_EQ(Output("ffmpeg -nostdin -v error -xerror -i '" + path + "' -f null - 2>&1; echo rc=$?"), "rc=0\n");
    Output(std::string("rm -rf '") + folder + "'");
}

// The program's --live mode: the current channel's PIDs are those of its stream, zaps follow, and
// the streaming port sends the channel's stream (radio: sound only).
TEST(ReceiverLiveStreams, ProgramLiveModeStreamsEveryChannel)
{
    const char* argv[] = {RECEIVER_SIM_EXE, "--family", "enigma2", "--port", "0", "--live", nullptr};
    pid_t pid = 0;
    FILE* in = SpawnSimulator(argv, pid);
    ASSERT_NE(in, nullptr);
    char line[256] = {};
    unsigned port = 0, streamPort = 0;
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    ASSERT_EQ(std::sscanf(line, "receiver-sim: enigma2 on 127.0.0.1:%u", &port), 1) << line;
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    ASSERT_EQ(std::sscanf(line, "receiver-sim: streaming on 127.0.0.1:%u", &streamPort), 1) << line;
    const std::string web = "curl -s --max-time 5 'http://127.0.0.1:" + std::to_string(port);

    struct Case {
        const char* ref;
        const char* fixture;
    } cases[] = {{"1:0:19:2B66:3F3:1:C00000:0:0:0:", "hd_h264_ac3.ts"},
                 {"1:0:1:2B67:3F3:1:C00000:0:0:0:", "sd_mpeg2_mp2_ac3.ts"}};
    std::string radioRef;
    {
        // The first service of the radio favourites.
        const std::string list = ReceiverStreamPort::ReadFileBytes(
            std::string(QANVIS_SOURCE_DIR) + "/tools/receiver-sim/fixtures/enigma2/bouquet_radio_favourites.xml");
        const std::size_t a = list.find("<e2servicereference>");
        ASSERT_NE(a, std::string::npos);
        radioRef = list.substr(a + 20, list.find('<', a + 20) - a - 20);
    }
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({radioRef.c_str(), "radio_mp2.ts"});
    for (const Case& c : all) {
        SCOPED_TRACE(c.ref);
        EXPECT_NE(Output(web + "/web/zap?sRef=" + c.ref + "'").find("<e2state>True</e2state>"), std::string::npos);
        const std::string current = Output(web + "/web/getcurrent'");
        EXPECT_NE(current.find(std::string("<e2servicereference>") + c.ref), std::string::npos) << current;
        const std::string bytes = ReceiverStreamPort::ReadFileBytes(Fixture(c.fixture));
        std::string video = "N/A", audio;
        for (const auto& p : ReceiverLiveStreams::ReadPids(bytes)) {
            if (p.video && video == "N/A") video = std::to_string(p.pid);
            if (!p.video && audio.empty()) audio = std::to_string(p.pid);
        }
        EXPECT_NE(current.find("<e2vpid>" + video + "</e2vpid>"), std::string::npos) << current;
        EXPECT_NE(current.find("<e2apid>" + audio + "</e2apid>"), std::string::npos) << current;
        // The guide stays live beside the streams.
        EXPECT_NE(current.find("<e2eventname>"), std::string::npos) << current;
        // The first bytes of the channel's stream are those of its fixture.
        const std::string head = Output("curl -s --max-time 5 'http://127.0.0.1:" + std::to_string(streamPort) + "/" +
                                        c.ref + "' | head -c 1880");
        const std::size_t body = head.find('\x47');
        ASSERT_NE(body, std::string::npos);
        EXPECT_EQ(head.substr(body, 188), bytes.substr(0, 188));
    }

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::fclose(in);
}
