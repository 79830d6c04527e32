// The program's start without a receiver address: from InitInstance to the main window shown,
// with the plug-ins of the build ("Plugins" beside this program), in-process and offscreen.
// Beside it, the floor a user would compare with: a bare Qt main window shown in the same process.
// The aim is below 1.5 s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Convert.h"
#include "CoreTools.h"
#include "NHttpReader.h"
#include "PluginManager.h"
#include "Profile.h"
#include "Qanvis.h"
#include "ReceiverSim.h"
#include "Registry.h"
#include "UiThread.h"

namespace {
std::string g_scratch;

void FreshStore(int n)
{
    const std::string path = g_scratch + "/registry-" + std::to_string(n) + ".sqlite3";
    setenv("QANVIS_REGISTRY", path.c_str(), 1);
    RegistryStoreReset();
}

// A fresh store whose receiver is the simulator on 127.0.0.1:port.
void SeedStore(int n, uint16_t port)
{
    FreshStore(n);
    CNHttpReader::Reset();
    AppProfile::SetRegistryKey(CString(u"QanvisNG HD\\") + CCoreTools::GetApplicationTypeExtention());
    CReceiverSettings rs;
    rs.SetReceiverAdress(u"127.0.0.1");
    rs.SetDBoxIP(0x7F000001);
    rs.SetHttpPort(port);
    rs.SaveSettings();
}

// The first start of the process loads the plug-in modules and their libraries (a user's start);
// the later ones find them loaded.
void BM_ProgramStartToFrameShown(benchmark::State& state)
{
    static int n = 0;
    for (auto _ : state) {
        FreshStore(n++);
        CQanvisApp app;
        app.m_lpCmdLine = u"";
        // Another plug-in folder, to see what one plug-in costs.
        if (const char* folder = getenv("QANVIS_BENCH_PLUGINS"))
            app.SetPluginFolder(CString(TextConv::FromUtf8(folder).c_str()));
        AfxUiInitialize();
        const auto start = std::chrono::steady_clock::now();
        const BOOL ok = app.InitInstance();
        QApplication::processEvents();
        const auto shown = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
        if (!ok) state.SkipWithError("the start failed");
        state.counters["plugins"] = app.GetMainFrame() ? app.GetMainFrame()->GetPluginManager().GetPluginCount() : 0;
        if (ok) app.ExitNow();
        app.ExitInstance();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ProgramStartToFrameShown)
    ->Name("ProgramStart/cold")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ProgramStartToFrameShown)
    ->Name("ProgramStart/warm")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The start against the receiver simulator (Enigma 2 on 127.0.0.1): connection check, box-type
// analysis and synchronisation before the window, the start-up wait after it. Iteration time: to
// the main window shown (aim below 2.5 s); counter init_ms: until InitInstance returns (aim:
// the start-up time-out of the receiver settings + 2 s).
void BM_ProgramStartAgainstSimulator(benchmark::State& state)
{
    static int n = 1000;
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    if (!sim.Start()) {
        state.SkipWithError("the simulator does not start");
        return;
    }
    double initMs = 0;
    for (auto _ : state) {
        SeedStore(n++, sim.Port());
        CQanvisApp app;
        app.m_lpCmdLine = u"";
        AfxUiInitialize();
        const auto start = std::chrono::steady_clock::now();
        std::atomic<bool> stop{false};
        std::atomic<double> shownAt{0};
        std::thread watch([&] {
            while (!stop) {
                for (const CString& step : app.GetStepTrace())
                    if (step == CString(u"main window shown")) {
                        shownAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                        return;
                    }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const BOOL ok = app.InitInstance();
        const double init = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stop = true;
        watch.join();
        state.SetIterationTime(shownAt > 0 ? shownAt.load() : init);
        initMs = init * 1000;
        if (!ok) state.SkipWithError("the start failed");
        if (!app.m_bReceiverConnected) state.SkipWithError("the simulator was not found");
        if (ok) app.ExitNow();
        app.ExitInstance();
        QApplication::processEvents();
    }
    state.counters["init_ms"] = initMs;
    state.counters["init_aim_ms"] = CReceiverSettings::APP_STARTUP_TIMEOUT + 2000;
    sim.Stop();
}
BENCHMARK(BM_ProgramStartAgainstSimulator)
    ->Name("ProgramStart/simulator")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// A receiver that takes the start-up's first request and never answers: while the UI thread waits
// on it, a plug-in's thread hands work to the UI thread 20 times. Iteration time: the slowest
// answer (aim below 100 ms); counter mean_ms. Then the receiver goes and the start ends offline.
void BM_PostedWorkWhileReceiverStalls(benchmark::State& state)
{
    static int n = 2000;
    for (auto _ : state) {
        ReceiverSim sim(ReceiverSim::Family::Enigma2);
        if (!sim.Start()) {
            state.SkipWithError("the simulator does not start");
            return;
        }
        ReceiverSim::Fault stall;
        stall.kind = ReceiverSim::FaultKind::Stall;
        sim.SetFault(stall);
        SeedStore(n++, sim.Port());
        CQanvisApp app;
        app.m_lpCmdLine = u"";
        AfxUiInitialize();
        double worst = 0, total = 0;
        int answered = 0;
        std::thread plugin([&] {
            if (sim.WaitForRequests(1, std::chrono::seconds(15))) {
                for (int i = 0; i < 20; ++i) {
                    const auto t0 = std::chrono::steady_clock::now();
                    if (app.RunOnUiThread([] { return LRESULT(1); }, 5000) == 1) ++answered;
                    const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                    worst = std::max(worst, d);
                    total += d;
                }
            }
            sim.Stop();
        });
        const BOOL ok = app.InitInstance();
        plugin.join();
        state.SetIterationTime(worst);
        state.counters["mean_ms"] = total / 20 * 1000;
        if (answered != 20) state.SkipWithError("work was not answered while the receiver stalled");
        if (ok) app.ExitNow();
        app.ExitInstance();
        QApplication::processEvents();
    }
    state.counters["aim_ms"] = 100;
}
BENCHMARK(BM_PostedWorkWhileReceiverStalls)
    ->Name("PostedWork/stalledReceiver")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_QtMainWindowShown(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto* w = new QMainWindow;
        w->resize(1024, 720);
        w->show();
        QApplication::processEvents();
        const auto shown = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
        delete w;
    }
}
BENCHMARK(BM_QtMainWindowShown)
    ->Name("BareQtMainWindow")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --disable-dev-shm-usage", 0);
    char tmpl[] = "/tmp/qanvis-startup-bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_scratch = tmpl;
    setenv("XDG_STATE_HOME", g_scratch.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", g_scratch.c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RegistryStoreReset();
    std::error_code ec;
    std::filesystem::remove_all(g_scratch, ec);
    return 0;
}
