// Recording throughput of the packer, on one minute of an SD channel (BenchFixture.h): the
// transport stream demultiplexed as the grabber does it (CTSDemux, blocks of the grabber's read
// size) and written as a program stream (".mpg") or as elementary-stream files (".mpv"/".mpa",
// video and both audio tracks in one pass).
//
// Beside it, same bytes, same run: ffmpeg's remux to a program stream (-c copy -f vob) and ts2es,
// one pass per stream. The tools' start-up is cancelled by timing each on the whole fixture and on
// its first quarter; ours runs once over the whole fixture, start-up included. Rounds alternate
// ours and theirs (the machine is shared); the ratios are the median over the rounds, in MB of
// transport stream per wall second and per CPU second (user + system).
//   ratio_cpu  = ours MB per CPU-second / theirs; ratio_wall the same in wall time.
// QANVIS_BENCH_ROUNDS sets the number of rounds (default 5).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchFixture.h"
#include "Convert.h"
#include "PESWriter.h"
#include "PIDArray.h"
#include "TSDemux.h"
#include "pesstream.h"

namespace {

using namespace BenchFixture;

const DWORD kReadSize = 343 * 188;  // the grabber's TV read block

struct Track {
    const char16_t* pid;
    UINT value;
    BYTE sid;
    _tagStreamType type;
};
const Track kTracks[] = {{u"256", 0x100, 0xE0, STREAMTYPE_VIDEO},
                         {u"257", 0x101, 0xC0, STREAMTYPE_AUDIO},
                         {u"258", 0x102, 0xBD, STREAMTYPE_AUDIO}};

int Rounds()
{
    const char* env = std::getenv("QANVIS_BENCH_ROUNDS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 5;
}

// One whole recording of the transport stream; its cost and the bytes written.
Cost RecordOnce(const std::vector<BYTE>& ts, bool mpv, const std::string& folder, ULONGLONG& written)
{
    Cost cost;
    const double cpu0 = ProcessCpu();
    const auto t0 = std::chrono::steady_clock::now();
    {
        CSignal stop(FALSE, TRUE);
        CPIDArray grabList;
        ANALYSE_TS_ARRAY valid;
        int index = 0;
        for (const Track& t : kTracks) {
            grabList.Add(new CPID(t.pid, t.type == STREAMTYPE_VIDEO ? u"Video" : u"Audio", index++, t.sid == 0xBD));
            valid.Add(_tagAnalyseTS(t.type, t.value, t.sid));
        }
        CPESStreamArray streams;
        CPropackArray packs;
        CTSDemux demux;
        demux.Build(grabList, valid, stop, nullptr, streams, packs);
        for (INT_PTR i = 0; i < streams.GetSize(); ++i) streams[i]->StartStreaming(0);
        written = 0;
        CPESWriter w;
        w.m_pStreams = &streams;
        w.m_pPacks = &packs;
        w.m_nOutBits = mpv ? REC_OUTSTREAM_MPV_MPA : REC_OUTSTREAM_MPG;
        w.m_strFileName = CString(TextConv::FromUtf8(folder + "/Bench").c_str());
        w.m_hStop = stop;
        w.m_fnCount = [&](ULONGLONG n, BOOL) { written += n; };
        w.m_fnEndExpected = [] { return TRUE; };
        if (!w.OpenFirstFiles(mpv ? CPESWriter::Kind::ElementaryStreams : CPESWriter::Kind::ProgramStream))
            cost.ok = false;
        std::thread t([&] { mpv ? w.GenerateProgramStreamMPV() : w.GenerateProgramStream(); });
        for (size_t at = 0; at < ts.size(); at += kReadSize)
            demux.Dispatch(ts.data() + at, static_cast<DWORD>(std::min<size_t>(kReadSize, ts.size() - at)));
        for (INT_PTR i = 0; i < streams.GetSize(); ++i) static_cast<CTSStream*>(streams[i])->EndOfInput();
        t.join();
        demux.Clear();
        streams.RemoveAll();
    }
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cost.cpu = ProcessCpu() - cpu0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
    return cost;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The tool's commands for an input file, writing into the folder.
std::vector<std::string> ToolCommands(bool mpv, const std::string& in, const std::string& folder)
{
    if (!mpv) return {"ffmpeg -v quiet -y -i " + Quote(in) + " -map 0 -c copy -f vob " + Quote(folder + "/ff.mpg")};
    std::vector<std::string> cmds;
    for (const Track& t : kTracks)
        cmds.push_back("ts2es -quiet -pid " + std::to_string(t.value) + " " + Quote(in) + " " +
                       Quote(folder + "/es" + std::to_string(t.value)));
    return cmds;
}

void Run(benchmark::State& state, bool mpv)
{
    const std::string fixture = Sd60();
    if (fixture.empty()) {
        state.SkipWithError("the fixture cannot be made (ffmpeg missing?)");
        return;
    }
    const std::vector<BYTE> ts = ReadAll(fixture);
    const size_t shortBytes = (ts.size() / 4) - (ts.size() / 4) % 188;
    const std::string shortFixture = Head(fixture, shortBytes);
    const std::string folder = std::filesystem::temp_directory_path() / ("qanvis-mux-bench." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const double mb = static_cast<double>(ts.size()) / 1e6;
    std::vector<double> ratioCpu, ratioWall, ratioCpuOne, ratioWallOne, oursWall, oursCpu, toolWall, toolCpu;
    ULONGLONG written = 0;
    for (auto _ : state) {
        for (int r = 0; r < Rounds(); ++r) {
            // alternate who goes first
            Cost ours;
            std::vector<Cost> longRuns, shortRuns;
            auto runOurs = [&] { ours = RecordOnce(ts, mpv, folder, written); };
            auto runTools = [&] {
                for (const std::string& cmd : ToolCommands(mpv, fixture, folder)) longRuns.push_back(RunCommand(cmd));
                for (const std::string& cmd : ToolCommands(mpv, shortFixture, folder))
                    shortRuns.push_back(RunCommand(cmd));
                for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
            };
            if (r % 2) {
                runTools();
                runOurs();
            } else {
                runOurs();
                runTools();
            }
            bool ok = ours.ok;
            for (const Cost& c : longRuns) ok = ok && c.ok;
            for (const Cost& c : shortRuns) ok = ok && c.ok;
            if (!ok) {
                state.SkipWithError("a run failed (ts2es or ffmpeg missing?)");
                return;
            }
            // all passes of the tool together; for the elementary streams also the first (video) pass alone
            Cost allLong, allShort;
            for (const Cost& c : longRuns) allLong += c;
            for (const Cost& c : shortRuns) allShort += c;
            const Rate tool = Steady(allLong, allShort, ts.size(), shortBytes);
            const Rate one = Steady(longRuns[0], shortRuns[0], ts.size(), shortBytes);
            const double ow = mb / ours.wall, oc = mb / ours.cpu;
            oursWall.push_back(ow);
            oursCpu.push_back(oc);
            toolWall.push_back(tool.mbPerSecond);
            toolCpu.push_back(tool.mbPerCpuSecond);
            ratioWall.push_back(tool.mbPerSecond > 0 ? ow / tool.mbPerSecond : 0);
            ratioCpu.push_back(tool.mbPerCpuSecond > 0 ? oc / tool.mbPerCpuSecond : 0);
            if (mpv) {
                ratioWallOne.push_back(one.mbPerSecond > 0 ? ow / one.mbPerSecond : 0);
                ratioCpuOne.push_back(one.mbPerCpuSecond > 0 ? oc / one.mbPerCpuSecond : 0);
            }
            state.SetIterationTime(ours.wall);
        }
    }
    std::filesystem::remove_all(folder);
    const std::string tool = mpv ? "ts2es_3pass" : "ffmpeg_vob";
    state.counters["fixture_MB"] = mb;
    state.counters["written_MB"] = static_cast<double>(written) / 1e6;
    state.counters["ours_MBps"] = Median(oursWall);
    state.counters["ours_MB_per_cpu_s"] = Median(oursCpu);
    state.counters[tool + "_MBps"] = Median(toolWall);
    state.counters[tool + "_MB_per_cpu_s"] = Median(toolCpu);
    state.counters["ratio_wall"] = Median(ratioWall);
    state.counters["ratio_cpu"] = Median(ratioCpu);
    if (mpv) {
        state.counters["ratio_wall_vs_1pass"] = Median(ratioWallOne);
        state.counters["ratio_cpu_vs_1pass"] = Median(ratioCpuOne);
    }
    state.SetLabel(mpv ? "TS -> ES (video + 2 audio) vs ts2es" : "TS -> PS vs ffmpeg -c copy -f vob");
}

void BM_TsToProgramStream(benchmark::State& s) { Run(s, false); }
void BM_TsToElementaryStreams(benchmark::State& s) { Run(s, true); }

}  // namespace

BENCHMARK(BM_TsToProgramStream)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TsToElementaryStreams)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
