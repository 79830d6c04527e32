// Recording throughput of the packer, on one minute of an SD channel (BenchFixture.h): the
// transport stream demultiplexed as the grabber does it (CTSDemux, blocks of the grabber's read
// size) and written as a program stream (".mpg") or as elementary-stream files (".mpv"/".mpa",
// video and both audio tracks in one pass).
//
// Beside it, same bytes, same run: ffmpeg's remux to a program stream (-c copy -f vob) and ts2es,
// one pass per stream. The tools' start-up is cancelled by timing each on two lengths (the best of
// three runs each): ts2es on the whole fixture and its first quarter, ffmpeg on the fixture read
// once and ten times. Ours is given both ways: one recording of the fixture, start-up (rings,
// threads, files) included (ratio_*), and steady, the fixture fed once and four times
// (ratio_steady_*), each the best of three runs as the tools' are. Rounds alternate
// ours and theirs (the machine is shared); the ratios are the median over the rounds, in MB of
// transport stream per wall second and per CPU second (user + system).
//   ratio_cpu  = ours MB per CPU-second / theirs; ratio_wall the same in wall time.
// QANVIS_BENCH_ROUNDS sets the number of rounds (default 5); QANVIS_BENCH_OURS_ONLY=1 runs ours
// alone, the fixture fed four times (for a profiler).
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

// One whole recording of the transport stream fed `loops` times over (the clock thrown back at
// each seam, as the writer allows for); its cost and the bytes written.
Cost RecordOnce(const std::vector<BYTE>& ts, bool mpv, const std::string& folder, ULONGLONG& written, int loops = 1)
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
        for (size_t fed = 0; fed < ts.size() * static_cast<size_t>(loops); fed += kReadSize) {
            const size_t at = fed % ts.size();
            // The grabber drops what a full ring cannot take in time; fed from memory, far faster
            // than any receiver sends, each block waits for room instead, so that every run packs
            // all of it.
            for (INT_PTR i = 0; i < streams.GetSize(); ++i) {
                CBuffer* ring = streams[i]->GetBuffer();
                while (ring->GetFreeSize() < 4 * kReadSize && !ring->IsInterrupted()) {
                    ring->SetRoomWanted(8 * kReadSize);
                    WaitForSingleSignal(ring->GetRoomSignal(), 100);
                }
            }
            demux.Dispatch(ts.data() + at, static_cast<DWORD>(std::min<size_t>(kReadSize, ts.size() - at)));
        }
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

// The least wall and the least CPU time of three runs: what the machine's other load adds is noise.
Cost BestOf(const std::string& cmd)
{
    Cost best;
    for (int i = 0; i < 3; ++i) {
        const Cost c = RunCommand(cmd);
        best.ok = best.ok && c.ok;
        best.wall = i ? std::min(best.wall, c.wall) : c.wall;
        best.cpu = i ? std::min(best.cpu, c.cpu) : c.cpu;
    }
    return best;
}

// ffmpeg's start-up (some hundred ms of CPU) dwarfs a minute of SD: its long run reads the fixture
// this many times over (-stream_loop keeps the time stamps running on), its short run once.
const int kFfmpegLoops = 10;
// Ours is also timed both ways: once over the fixture (a recording as it is, start-up included) and,
// like the tools, steady: the fixture fed this many times less once.
const int kOursLoops = 4;

// The tool's commands for an input file, writing into the folder.
std::vector<std::string> ToolCommands(bool mpv, const std::string& in, const std::string& folder, int loops)
{
    if (!mpv)
        return {"ffmpeg -v quiet -y -stream_loop " + std::to_string(loops - 1) + " -i " + Quote(in) +
                " -map 0 -c copy -f vob " + Quote(folder + "/ff.mpg")};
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
    std::vector<double> oursSteadyWall, oursSteadyCpu, ratioSteadyWall, ratioSteadyCpu, ratioSteadyCpuOne;
    ULONGLONG written = 0, firstWritten = 0, firstWrittenLong = 0;
    if (std::getenv("QANVIS_BENCH_OURS_ONLY")) {
        for (auto _ : state) {
            for (int r = 0; r < Rounds(); ++r) {
                const Cost ours = RecordOnce(ts, mpv, folder, written, kOursLoops);
                oursWall.push_back(kOursLoops * mb / ours.wall);
                oursCpu.push_back(kOursLoops * mb / ours.cpu);
                state.SetIterationTime(ours.wall);
            }
        }
        std::filesystem::remove_all(folder);
        state.counters["ours_MBps"] = Median(oursWall);
        state.counters["ours_MB_per_cpu_s"] = Median(oursCpu);
        return;
    }
    for (auto _ : state) {
        for (int r = 0; r < Rounds(); ++r) {
            // alternate who goes first
            Cost ours, oursLong;
            std::vector<Cost> longRuns, shortRuns;
            ULONGLONG writtenLong = 0;
            // the same statistic as the tools get: the least wall and CPU time of three runs
            auto runOurs = [&] {
                for (int k = 0; k < 3; ++k) {
                    ULONGLONG w = 0, wl = 0;
                    const Cost one = RecordOnce(ts, mpv, folder, w);
                    const Cost four = RecordOnce(ts, mpv, folder, wl, kOursLoops);
                    // a run that wrote other sizes shows as lost data below
                    if (k == 0 || w != written) written = k ? 0 : w;
                    if (k == 0 || wl != writtenLong) writtenLong = k ? 0 : wl;
                    ours.ok = (k == 0 || ours.ok) && one.ok;
                    oursLong.ok = (k == 0 || oursLong.ok) && four.ok;
                    ours.wall = k ? std::min(ours.wall, one.wall) : one.wall;
                    ours.cpu = k ? std::min(ours.cpu, one.cpu) : one.cpu;
                    oursLong.wall = k ? std::min(oursLong.wall, four.wall) : four.wall;
                    oursLong.cpu = k ? std::min(oursLong.cpu, four.cpu) : four.cpu;
                }
            };
            auto runTools = [&] {
                for (const std::string& cmd : ToolCommands(mpv, fixture, folder, mpv ? 1 : kFfmpegLoops))
                    longRuns.push_back(BestOf(cmd));
                for (const std::string& cmd : ToolCommands(mpv, mpv ? shortFixture : fixture, folder, 1))
                    shortRuns.push_back(BestOf(cmd));
                for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
            };
            if (r % 2) {
                runTools();
                runOurs();
            } else {
                runOurs();
                runTools();
            }
            if (!firstWritten) firstWritten = written;
            if (!firstWrittenLong) firstWrittenLong = writtenLong;
            if (!written || !writtenLong || written != firstWritten || writtenLong != firstWrittenLong) {
                state.SkipWithError("a recording lost data: its size differs from the first one's");
                return;
            }
            bool ok = ours.ok && oursLong.ok;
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
            const size_t longIn = mpv ? ts.size() : kFfmpegLoops * ts.size();
            const size_t shortIn = mpv ? shortBytes : ts.size();
            const Rate tool = Steady(allLong, allShort, longIn, shortIn);
            const Rate one = Steady(longRuns[0], shortRuns[0], longIn, shortIn);
            const double ow = mb / ours.wall, oc = mb / ours.cpu;
            oursWall.push_back(ow);
            oursCpu.push_back(oc);
            const Rate steady = Steady(oursLong, ours, kOursLoops * ts.size(), ts.size());
            if (steady.mbPerSecond > 0) oursSteadyWall.push_back(steady.mbPerSecond);
            if (steady.mbPerCpuSecond > 0) oursSteadyCpu.push_back(steady.mbPerCpuSecond);
            if (steady.mbPerSecond > 0 && tool.mbPerSecond > 0) ratioSteadyWall.push_back(steady.mbPerSecond / tool.mbPerSecond);
            if (steady.mbPerCpuSecond > 0 && tool.mbPerCpuSecond > 0)
                ratioSteadyCpu.push_back(steady.mbPerCpuSecond / tool.mbPerCpuSecond);
            if (mpv && steady.mbPerCpuSecond > 0 && one.mbPerCpuSecond > 0)
                ratioSteadyCpuOne.push_back(steady.mbPerCpuSecond / one.mbPerCpuSecond);
            toolWall.push_back(tool.mbPerSecond);
            toolCpu.push_back(tool.mbPerCpuSecond);
            // a round whose difference drowned in the machine's noise tells nothing
            if (tool.mbPerSecond > 0) ratioWall.push_back(ow / tool.mbPerSecond);
            if (tool.mbPerCpuSecond > 0) ratioCpu.push_back(oc / tool.mbPerCpuSecond);
            if (mpv && one.mbPerSecond > 0) ratioWallOne.push_back(ow / one.mbPerSecond);
            if (mpv && one.mbPerCpuSecond > 0) ratioCpuOne.push_back(oc / one.mbPerCpuSecond);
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
    state.counters["ours_steady_MBps"] = Median(oursSteadyWall);
    state.counters["ours_steady_MB_per_cpu_s"] = Median(oursSteadyCpu);
    state.counters["ratio_steady_wall"] = Median(ratioSteadyWall);
    state.counters["ratio_steady_cpu"] = Median(ratioSteadyCpu);
    if (mpv) {
        state.counters["ratio_wall_vs_1pass"] = Median(ratioWallOne);
        state.counters["ratio_cpu_vs_1pass"] = Median(ratioCpuOne);
        state.counters["ratio_steady_cpu_vs_1pass"] = Median(ratioSteadyCpuOne);
    }
    state.SetLabel(mpv ? "TS -> ES (video + 2 audio) vs ts2es" : "TS -> PS vs ffmpeg -c copy -f vob");
}

void BM_TsToProgramStream(benchmark::State& s) { Run(s, false); }
void BM_TsToElementaryStreams(benchmark::State& s) { Run(s, true); }

}  // namespace

BENCHMARK(BM_TsToProgramStream)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TsToElementaryStreams)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
