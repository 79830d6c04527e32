// The live-TV window against the receiver simulator's live streams (Enigma 2 on 127.0.0.1), in
// process and offscreen: from the open command, and from a switch request, to the first picture
// painted, with the receiver's switch wait at its 500 ms minimum (aims: open below 2 s, switch
// below 1.5 s) and at its 1500 ms default. Beside them what a user could run instead: ffmpeg
// reading the same stream from the same port to its first decoded picture.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <stdlib.h>
#include <unistd.h>

#include <malloc.h>

#include <chrono>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <filesystem>
#include <memory>
#include <string>

#include "BouquetArray.h"
#include "ChannelSwitch.h"
#include "Convert.h"
#include "CoreTools.h"
#include "NHttpReader.h"
#include "NuvMiniTV.h"
#include "NuvVideoDisplay.h"
#include "Profile.h"
#include "Qanvis.h"
#include "ReceiverLiveStreams.h"
#include "ReceiverSim.h"
#include "Registry.h"
#include "UiThread.h"

namespace {

const char* const kHD = "1:0:19:2B66:3F3:1:C00000:0:0:0:";
const char* const kSD = "1:0:1:2B67:3F3:1:C00000:0:0:0:";
std::string g_scratch;

CString W(const char* s) { return CString(TextConv::FromUtf8(s).c_str()); }

tagCHANNELSWITCH Request(const char* id, const CString& bouquet)
{
    tagCHANNELSWITCH r{};
    const CString i = W(id);
    for (int k = 0; k < i.GetLength(); ++k) r.szChannelID[k] = static_cast<WCHAR>(i[k]);
    const char* name = "Kanal";
    for (int k = 0; name[k]; ++k) r.szChannelName[k] = static_cast<WCHAR>(name[k]);
    for (int k = 0; k < bouquet.GetLength() && k < 259; ++k) r.szBouquetID[k] = static_cast<WCHAR>(bouquet[k]);
    return r;
}

// The simulator with its live streams and the program started against it.
struct Rig {
    ReceiverSim sim{ReceiverSim::Family::Enigma2};
    std::unique_ptr<ReceiverLiveStreams> live;
    std::unique_ptr<CQanvisApp> app;
    bool ok = false;

    explicit Rig(DWORD switchWait)
    {
        const std::string ts = std::string(QANVIS_TS_FIXTURES) + "/";
        if (!sim.Start()) return;
        live = std::make_unique<ReceiverLiveStreams>(
            sim,
            std::vector<ReceiverLiveStreams::Channel>{
                {kHD, "Kanal Eins HD", ReceiverStreamPort::ReadFileBytes(ts + "hd_h264_ac3.ts"), false},
                {kSD, "Kanal Zwei", ReceiverStreamPort::ReadFileBytes(ts + "sd_mpeg2_mp2_ac3.ts"), false}},
            kHD);
        if (!live->Start()) return;
        static int n = 0;
        setenv("QANVIS_REGISTRY", (g_scratch + "/registry-" + std::to_string(n++) + ".sqlite3").c_str(), 1);
        RegistryStoreReset();
        CNHttpReader::Reset();
        AppProfile::SetRegistryKey(CString(u"QanvisNG HD\\") + CCoreTools::GetApplicationTypeExtention());
        CReceiverSettings rs;
        rs.SetReceiverAdress(u"127.0.0.1");
        rs.SetDBoxIP(0x7F000001);
        rs.SetHttpPort(sim.Port());
        rs.SetStreamingPort(live->StreamPort());
        rs.SetChannelSwitchWaitTime(switchWait);
        rs.SaveSettings();
        app = std::make_unique<CQanvisApp>();
        app->m_lpCmdLine = u"";
        AfxUiInitialize();
        ok = app->InitInstance() && app->m_bReceiverConnected;
    }
    ~Rig()
    {
        if (app) {
            app->KillMiniTV();
            AfxPumpMessages(50);
            app->ExitNow();
            app->ExitInstance();
            QApplication::processEvents();
        }
        live.reset();
        sim.Stop();
    }

    // Pumps until the display has painted a picture; the seconds since start, or -1.
    double UntilPainted(std::chrono::steady_clock::time_point start)
    {
        const auto bound = start + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < bound) {
            CNuvMiniTV* window = app->GetMiniTV();
            if (window && window->GetVideoDisplay() && !window->GetVideoDisplay()->m_player.CurrentFrame().isNull()) {
                window->GetVideoDisplay()->GetWidget()->repaint();
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            AfxPumpMessages(1);
        }
        return -1;
    }
};

// The open command on a receiver that shows another channel: tuning, the switch wait, the stream.
void BM_OpenToPicture(benchmark::State& state)
{
    Rig rig(static_cast<DWORD>(state.range(0)));
    if (!rig.ok) {
        state.SkipWithError("the program did not start against the simulator");
        return;
    }
    double total = 0;
    int count = 0;
    for (auto _ : state) {
        // The receiver shows another channel than the program's.
        CChannel other(rig.app->m_strTVBouquetID, W(kSD), u"", u"", COleDateTime(), 0, 0, 0);
        rig.app->MakeReader(3000, 3000)->SetChannel(&other, 0);
        rig.app->m_strTVChannelID = W(kHD);
        const auto start = std::chrono::steady_clock::now();
        rig.app->OnToggleMiniTV();
        const double s = rig.UntilPainted(start);
        if (s < 0) {
            state.SkipWithError("no picture");
            break;
        }
        state.SetIterationTime(s);
        total += s;
        ++count;
        rig.app->KillMiniTV();
        AfxPumpMessages(20);
    }
    state.counters["ms"] = count ? total * 1000 / count : 0;
}

// A switch request to the first picture of the new channel.
void BM_ZapToPicture(benchmark::State& state)
{
    Rig rig(static_cast<DWORD>(state.range(0)));
    if (!rig.ok) {
        state.SkipWithError("the program did not start against the simulator");
        return;
    }
    rig.app->OnToggleMiniTV();
    rig.UntilPainted(std::chrono::steady_clock::now());
    CNuvMiniTV* window = rig.app->GetMiniTV();
    if (!window || !window->IsStreaming()) {
        state.SkipWithError("the window did not start");
        return;
    }
    double total = 0;
    int count = 0;
    bool toSD = true;
    for (auto _ : state) {
        tagCHANNELSWITCH request = Request(toSD ? kSD : kHD, rig.app->m_strTVBouquetID);
        toSD = !toSD;
        const auto start = std::chrono::steady_clock::now();
        if (window->SendMessage(CNuvMiniTV::ChannelChangedMessage(), 1, reinterpret_cast<LPARAM>(&request)) != 1) {
            state.SkipWithError("the switch failed");
            break;
        }
        const double s = rig.UntilPainted(start);
        if (s < 0) {
            state.SkipWithError("no picture");
            break;
        }
        state.SetIterationTime(s);
        total += s;
        ++count;
    }
    state.counters["ms"] = count ? total * 1000 / count : 0;
    // What the program adds to the receiver's switch wait: the request, the stream's start and
    // the first decodable picture (aim below 1 s, beside FfmpegFirstPicture).
    state.counters["after_wait_ms"] = count ? total * 1000 / count - static_cast<double>(state.range(0)) : 0;
    state.counters["aim_after_wait_ms"] = 1000;
}

double RssMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Bytes the allocator hands out now (small blocks and mapped ones).
double HeapMb()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// QANVIS_SOAK_SMAPS=1: the resident kB by mapping and the thread count, on stderr, to tell what grows.
void DumpMappings(const char* when)
{
    if (!getenv("QANVIS_SOAK_SMAPS")) return;
    std::ifstream smaps("/proc/self/smaps");
    std::map<std::string, long> rss;
    std::string line, name;
    while (std::getline(smaps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
            const size_t at = line.find('/');
            const size_t br = line.find('[');
            name = at != std::string::npos ? line.substr(at) : br != std::string::npos ? line.substr(br) : "[anon]";
        } else if (line.rfind("Rss:", 0) == 0) {
            rss[name] += atol(line.c_str() + 4);
        }
    }
    std::ifstream status("/proc/self/status");
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) std::fprintf(stderr, "%s %s\n", when, line.c_str());
    for (const auto& [n, kb] : rss)
        if (kb >= 512) std::fprintf(stderr, "%s %8ld kB %s\n", when, kb, n.c_str());
}

// Light use over many rounds, as a user's evening: the live window opened, three zaps, closed;
// the guide of a channel read; a short recording started and stopped. After a first round that
// fills the caches, what the heap and the resident set still grow by per round is what leaks.
// QANVIS_SOAK_ROUNDS (default 12) sets the rounds.
void BM_LongUse(benchmark::State& state)
{
    Rig rig(500);
    if (!rig.ok) {
        state.SkipWithError("the program did not start against the simulator");
        return;
    }
    const char* env = getenv("QANVIS_SOAK_ROUNDS");
    const int rounds = env && atoi(env) > 0 ? atoi(env) : 12;
    double heap0 = 0, rss0 = 0, rssStart = RssMb();
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            rig.app->OnToggleMiniTV();
            rig.UntilPainted(std::chrono::steady_clock::now());
            if (CNuvMiniTV* window = rig.app->GetMiniTV()) {
                for (int zap = 0; zap < 3; ++zap) {
                    tagCHANNELSWITCH request = Request(zap % 2 == 0 ? kSD : kHD, rig.app->m_strTVBouquetID);
                    const auto start = std::chrono::steady_clock::now();
                    window->SendMessage(CNuvMiniTV::ChannelChangedMessage(), 1, reinterpret_cast<LPARAM>(&request));
                    rig.UntilPainted(start);
                }
            }
            rig.app->KillMiniTV();
            AfxPumpMessages(50);
            if (rig.app->m_TVBouquets.GetSize() > 0) {
                CBouquet* bouquet = rig.app->m_TVBouquets.GetAt(0);
                if (bouquet && bouquet->GetChannels()->GetSize() > 0) {
                    CChannel* channel = bouquet->GetChannels()->GetAt(round % bouquet->GetChannels()->GetSize());
                    rig.app->MakeReader(3000, 3000)->GetEPGList(channel, 1);
                }
            }
            rig.app->OnRecordNormalaudio();
            AfxPumpMessages(1000);
            rig.app->OnStopRecord();
            AfxPumpMessages(300);
            malloc_trim(0);
            if (round == 0) {
                heap0 = HeapMb();
                rss0 = RssMb();
                DumpMappings("first");
            }
        }
    }
    DumpMappings("end");
    const double growth = rounds > 1 ? (HeapMb() - heap0) * 1024 / (rounds - 1) : 0;
    state.counters["rss_start_mb"] = rssStart;
    state.counters["rss_after_first_mb"] = rss0;
    state.counters["rss_end_mb"] = RssMb();
    state.counters["heap_after_first_mb"] = heap0;
    state.counters["heap_end_mb"] = HeapMb();
    state.counters["heap_growth_kb_per_round"] = growth;
}

// ffmpeg reading the same live stream from the simulator's port to its first picture.
void BM_FfmpegFirstPicture(benchmark::State& state)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    sim.Start();
    const std::string ts = std::string(QANVIS_TS_FIXTURES) + "/";
    ReceiverLiveStreams live(
        sim, {{kHD, "Kanal Eins HD", ReceiverStreamPort::ReadFileBytes(ts + "hd_h264_ac3.ts"), false}}, kHD);
    live.Start();
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -i 'http://127.0.0.1:" + std::to_string(live.StreamPort()) + "/" + kHD +
        "' -frames:v 1 -f null - </dev/null";
    double total = 0;
    int count = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
        ++count;
    }
    state.counters["ms"] = count ? total * 1000 / count : 0;
    sim.Stop();
}

BENCHMARK(BM_ZapToPicture)
    ->Name("ZapToPicture/MinWait")
    ->Arg(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_ZapToPicture)
    ->Name("ZapToPicture/DefaultWait")
    ->Arg(1500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_OpenToPicture)
    ->Name("OpenToPicture/MinWait")
    ->Arg(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_OpenToPicture)
    ->Name("OpenToPicture/DefaultWait")
    ->Arg(1500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_LongUse)->Name("LongUse/rounds")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_FfmpegFirstPicture)
    ->Name("FfmpegFirstPicture")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --disable-dev-shm-usage", 0);
    // The window asks the desktop to keep the screen saver off: not the machine's own bus here.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qanvis-bench-bus", 1);
    char tmpl[] = "/tmp/qanvis-livetv-bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_scratch = tmpl;
    setenv("XDG_STATE_HOME", g_scratch.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", g_scratch.c_str(), 1);
    // The allocator set up as the program's main does.
    mallopt(M_ARENA_MAX, 2);
    // Recordings of the long use land in the scratch folder.
    setenv("HOME", g_scratch.c_str(), 1);
    QApplication qt(argc, argv);
    AfxUiInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RegistryStoreReset();
    std::error_code ec;
    std::filesystem::remove_all(g_scratch, ec);
    return 0;
}
