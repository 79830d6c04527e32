// The program at rest: the real QanvisNG started against the receiver simulator (Enigma 2 on
// 127.0.0.1, with its lists and live streams), left alone, then watched for a window of seconds:
// CPU share of one core, wake-ups a second (context switches of all its threads) and resident
// memory. Beside it the floor a user would compare with: a plain Qt main window with a status bar,
// of the same Qt, in a process of its own. Aims: at most 0.3 % of a core and 5 wake-ups a second.
//
// Runs on $DISPLAY when set (start an Xvfb and a window manager for it), else offscreen.
// QANVIS_IDLE_SETTLE_S: seconds left to the start before watching (default 20);
// QANVIS_IDLE_WINDOW_S: seconds watched (default 10);
// QANVIS_IDLE_LIVE_S: seconds of live TV before the program is left alone (default 10; the case
// after a live session needs $DISPLAY with a window manager and xdotool, which press Ctrl+M).
// QANVIS_IDLE_GUIDE_S: seconds the guide chart is shown before the watch (default 20; the case
// needs the same, which press Alt, H, E).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string g_scratch;
std::string g_self;

int EnvInt(const char* name, int fallback)
{
    const char* v = getenv(name);
    return v && *v ? atoi(v) : fallback;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& out)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

void Stop(pid_t pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// utime + stime in clock ticks.
long long CpuTicks(pid_t pid)
{
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = atoll(field.c_str());
        if (i == 15) stime = atoll(field.c_str());
    }
    return utime + stime;
}

// Per thread (id): nanoseconds on a CPU so far, from the scheduler's own count. The clock ticks of
// /proc/PID/stat are too coarse for an idle program: a 10 ms tick is 0.03 % of a 30 s window.
std::vector<std::pair<std::string, long long>> RunNsByThread(pid_t pid)
{
    std::vector<std::pair<std::string, long long>> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string stat = ReadAll(dir + "/" + e->d_name + "/schedstat");
            if (!stat.empty()) out.emplace_back(e->d_name, atoll(stat.c_str()));
        }
        closedir(d);
    }
    return out;
}

long long StatusField(const std::string& status, const char* name)
{
    const size_t at = status.find(name);
    return at == std::string::npos ? 0 : atoll(status.c_str() + at + strlen(name));
}

double RssMb(pid_t pid) { return StatusField(ReadAll("/proc/" + std::to_string(pid) + "/status"), "VmRSS:") / 1024.0; }

int Threads(pid_t pid) { return static_cast<int>(StatusField(ReadAll("/proc/" + std::to_string(pid) + "/status"), "Threads:")); }

struct Sample {
    double cpuPct = 0, wakeUps = 0, rssMb = 0;
    // Of the wake-ups: the thread went to sleep itself, or another task took its CPU (most often the
    // X server, woken by a request, on the same core).
    double voluntary = 0, preempted = 0;
    int threads = 0;
};

struct Switches {
    long long voluntary = 0, preempted = 0;
};

// Per thread (name and id): context switches now; each time a thread sleeps and wakes again adds one.
std::vector<std::pair<std::string, Switches>> SwitchesByThread(pid_t pid)
{
    std::vector<std::pair<std::string, Switches>> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string base = dir + "/" + e->d_name;
            std::string name = ReadAll(base + "/comm");
            if (!name.empty() && name.back() == '\n') name.pop_back();
            const std::string status = ReadAll(base + "/status");
            out.emplace_back(name + "/" + e->d_name, Switches{StatusField(status, "\nvoluntary_ctxt_switches:"),
                                                              StatusField(status, "nonvoluntary_ctxt_switches:")});
        }
        closedir(d);
    }
    return out;
}

Sample Watch(pid_t pid, int seconds)
{
    // QANVIS_IDLE_THREADS=1: which threads wake, on stderr.
    const bool perThread = getenv("QANVIS_IDLE_THREADS") != nullptr;
    // Per thread: a thread that ends meanwhile takes its count with it, one that starts counts
    // from zero.
    const auto before = SwitchesByThread(pid);
    const long hz = sysconf(_SC_CLK_TCK);
    const long long cpu0 = CpuTicks(pid);
    const auto ns0 = RunNsByThread(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long long cpu1 = CpuTicks(pid);
    const auto ns1 = RunNsByThread(pid);
    const auto after = SwitchesByThread(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long long voluntary = 0, preempted = 0;
    for (const auto& [name, now] : after) {
        Switches was;
        for (const auto& b : before)
            if (b.first == name) was = b.second;
        const long long v = now.voluntary - was.voluntary, p = now.preempted - was.preempted;
        voluntary += v;
        preempted += p;
        if (perThread && v + p > 0)
            std::fprintf(stderr, "  %-32s %7.1f wake-ups/s (%.1f preempted)\n", name.c_str(), (v + p) / wall, p / wall);
    }
    // A thread that ends meanwhile takes its time with it, one that starts counts from zero.
    long long runNs = 0;
    for (const auto& [id, now] : ns1) {
        long long was = 0;
        for (const auto& b : ns0)
            if (b.first == id) was = b.second;
        runNs += now - was;
    }
    Sample s;
    s.cpuPct = ns1.empty() ? 100.0 * static_cast<double>(cpu1 - cpu0) / static_cast<double>(hz) / wall
                           : 100.0 * static_cast<double>(runNs) / 1e9 / wall;
    s.wakeUps = static_cast<double>(voluntary + preempted) / wall;
    s.voluntary = static_cast<double>(voluntary) / wall;
    s.preempted = static_cast<double>(preempted) / wall;
    s.rssMb = RssMb(pid);
    s.threads = Threads(pid);
    return s;
}

void Report(benchmark::State& state, const Sample& s)
{
    state.counters["cpu_pct"] = s.cpuPct;
    state.counters["wakeups_per_s"] = s.wakeUps;
    state.counters["voluntary_per_s"] = s.voluntary;
    state.counters["preempted_per_s"] = s.preempted;
    state.counters["rss_mb"] = s.rssMb;
    state.counters["threads"] = s.threads;
}

bool Alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// The port the simulator prints for a role ("enigma2", "streaming").
int PortOf(const std::string& out, const std::string& role)
{
    const std::string key = "receiver-sim: " + role + " on 127.0.0.1:";
    const std::string text = ReadAll(out);
    const size_t at = text.find(key);
    return at == std::string::npos ? 0 : atoi(text.c_str() + at + key.size());
}

// A command's exit status (-1 when it could not run); its output in `out` when given.
int RunCommand(const std::string& command, std::string* out = nullptr)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[256];
    std::string text;
    while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    const int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keys pressed in the program's main window, as the user types them (xdotool key words).
bool PressKeys(pid_t program, const std::string& keys)
{
    std::string windows;
    const std::string search = "xdotool search --sync --onlyvisible --pid " + std::to_string(program) + " --name QanvisNG";
    if (RunCommand("timeout 30 " + search + " 2>/dev/null", &windows) != 0 || windows.empty()) return false;
    const std::string main = windows.substr(0, windows.find('\n'));
    return RunCommand("xdotool windowactivate --sync " + main + " key --clearmodifiers --delay 300 " + keys +
                      " 2>/dev/null") == 0;
}

// Ctrl+M in the program's main window, as the user toggles live TV.
bool ToggleLiveTV(pid_t program) { return PressKeys(program, "ctrl+m"); }

const char* NeedsKeys()
{
    if (!getenv("DISPLAY") || !*getenv("DISPLAY") || RunCommand("xdotool version >/dev/null 2>&1") != 0)
        return "needs an X display with a window manager and xdotool";
    return nullptr;
}

// The program started against the simulator and left to settle; `before` runs first (false: the
// case is skipped with its reason), then the program is watched.
void ProgramIdle(benchmark::State& state, const std::function<const char*(pid_t, benchmark::State&)>& before,
                 const std::string& fixtures = {})
{
    for (auto _ : state) {
        const std::string simOut = g_scratch + "/sim.out";
        std::vector<std::string> simArgs{RECEIVER_SIM_EXE, "--family", "enigma2", "--port", "0", "--live"};
        if (!fixtures.empty()) simArgs.insert(simArgs.end(), {"--fixtures", fixtures});
        const pid_t sim = Spawn(simArgs, simOut);
        int port = 0, streaming = 0;
        for (int i = 0; i < 200 && (!port || !streaming); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            port = PortOf(simOut, "enigma2");
            streaming = PortOf(simOut, "streaming");
        }
        if (!port || !streaming) {
            Stop(sim);
            state.SkipWithError("the simulator did not start");
            return;
        }
        const std::string store = g_scratch + "/registry-idle.sqlite3";
        std::filesystem::remove(store);
        setenv("QANVIS_REGISTRY", store.c_str(), 1);
        const pid_t seed =
            Spawn({RUN_SETTINGS_EXE, std::to_string(port), std::to_string(streaming)}, g_scratch + "/seed.out");
        int status = 0;
        waitpid(seed, &status, 0);
        const pid_t program = Spawn({QANVIS_EXE}, g_scratch + "/program.out");
        std::this_thread::sleep_for(std::chrono::seconds(EnvInt("QANVIS_IDLE_SETTLE_S", 20)));
        const char* skipped = Alive(program) ? (before ? before(program, state) : nullptr) : "the program ended";
        if (skipped || !Alive(program)) {
            Stop(program);
            Stop(sim);
            state.SkipWithError(skipped ? skipped : "the program ended");
            return;
        }
        const Sample s = Watch(program, EnvInt("QANVIS_IDLE_WINDOW_S", 10));
        state.SetIterationTime(s.cpuPct);
        Report(state, s);
        state.counters["aim_cpu_pct"] = 0.3;
        state.counters["aim_wakeups_per_s"] = 5;
        Stop(program);
        Stop(sim);
    }
}

void BM_ProgramIdle(benchmark::State& state) { ProgramIdle(state, nullptr); }
BENCHMARK(BM_ProgramIdle)->Name("Idle/QanvisNG")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// After a live-TV session: Ctrl+M opens the live window, it plays, Ctrl+M closes it again; then
// the program is left alone as before. threads_live: its threads while the picture played.
void BM_ProgramIdleAfterLiveTV(benchmark::State& state)
{
    ProgramIdle(state, [](pid_t program, benchmark::State& s) -> const char* {
        if (const char* why = NeedsKeys()) return why;
        if (!ToggleLiveTV(program)) return "Ctrl+M did not reach the main window";
        std::this_thread::sleep_for(std::chrono::seconds(EnvInt("QANVIS_IDLE_LIVE_S", 10)));
        s.counters["threads_live"] = Threads(program);
        if (!ToggleLiveTV(program)) return "Ctrl+M did not reach the main window again";
        // The window's close and the stream's end run out before the watch starts.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        return nullptr;
    });
}
BENCHMARK(BM_ProgramIdleAfterLiveTV)
    ->Name("Idle/QanvisNG/AfterLiveTV")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The guide chart as the active view: Alt, H, E (Home > EPG View) as the user opens it; the guide
// is read meanwhile (QANVIS_IDLE_GUIDE_S, default 20 seconds), then the program is left alone
// with the chart shown.
const char* OpenGuideChart(pid_t program, benchmark::State&)
{
    if (const char* why = NeedsKeys()) return why;
    if (!PressKeys(program, "alt h e")) return "Alt, H, E did not reach the main window";
    std::this_thread::sleep_for(std::chrono::seconds(EnvInt("QANVIS_IDLE_GUIDE_S", 20)));
    return nullptr;
}

void BM_ProgramIdleGuideChart(benchmark::State& state) { ProgramIdle(state, OpenGuideChart); }
BENCHMARK(BM_ProgramIdleGuideChart)
    ->Name("Idle/QanvisNG/GuideChart")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The same after the receiver gave the first channel's guide as a page that is not XML: that
// channel is asked for once, and the reader sleeps as with the others.
void BM_ProgramIdleGuideChartUnreadableGuide(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path fixtures = fs::path(g_scratch) / "fixtures";
    fs::remove_all(fixtures);
    fs::create_directories(fixtures);
    fs::copy(fs::path(RECEIVER_SIM_FIXTURES) / "enigma2", fixtures / "enigma2", fs::copy_options::recursive);
    std::ofstream(fixtures / "enigma2" / "unreadable.html") << "<html><body>Fehler";
    std::ofstream(fixtures / "enigma2" / "routes.txt", std::ios::app)
        << "/web/epgservice?sRef=1:0:19:2B66:3F3:1:C00000:0:0:0:*  200  text/html  unreadable.html\n";
    ProgramIdle(state, OpenGuideChart, fixtures.string());
}
BENCHMARK(BM_ProgramIdleGuideChartUnreadableGuide)
    ->Name("Idle/QanvisNG/GuideChartUnreadableGuide")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BareQtIdle(benchmark::State& state, const char* mode)
{
    for (auto _ : state) {
        const pid_t bare = Spawn({g_self, mode}, g_scratch + "/bare.out");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        if (!Alive(bare)) {
            state.SkipWithError("the plain window ended");
            return;
        }
        const Sample s = Watch(bare, EnvInt("QANVIS_IDLE_WINDOW_S", 10));
        state.SetIterationTime(s.cpuPct);
        Report(state, s);
        Stop(bare);
    }
}
void BM_BareQtIdle(benchmark::State& state) { BareQtIdle(state, "--bare-window"); }
BENCHMARK(BM_BareQtIdle)->Name("Idle/PlainQtWindow")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The same window with a clock of seconds in its status bar, as the program shows the receiver's
// time: what Qt itself costs to show a new second.
void BM_BareQtClockIdle(benchmark::State& state) { BareQtIdle(state, "--bare-window-clock"); }
BENCHMARK(BM_BareQtClockIdle)
    ->Name("Idle/PlainQtWindowWithClock")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The plain window: a main window of the program's size with a status bar, shown and left alone;
// with a clock, the status bar's last pane shows the time and a timer sets it at each new second.
int BareWindow(int argc, char** argv, bool clock)
{
    QApplication qt(argc, argv);
    QMainWindow w;
    w.resize(1140, 720);
    w.statusBar()->addWidget(new QLabel(QStringLiteral("Ready")));
    auto* time = new QLabel(w.statusBar());
    w.statusBar()->addPermanentWidget(time);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const QTime now = QTime::currentTime();
        time->setText(now.toString(QStringLiteral("HH:mm:ss")));
        tick.start(1000 - now.msec());
    });
    if (clock) tick.start(0);
    w.show();
    return qt.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    if (!getenv("DISPLAY") || !*getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc > 1 && std::string(argv[1]) == "--bare-window") return BareWindow(argc, argv, false);
    if (argc > 1 && std::string(argv[1]) == "--bare-window-clock") return BareWindow(argc, argv, true);
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --disable-dev-shm-usage", 0);
    // The program asks the desktop to keep the screen saver off: not the machine's own bus here.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qanvis-bench-bus", 1);
    char tmpl[] = "/tmp/qanvis-idle-bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_scratch = tmpl;
    std::filesystem::create_directories(g_scratch + "/state");
    std::filesystem::create_directories(g_scratch + "/config");
    setenv("XDG_STATE_HOME", (g_scratch + "/state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_scratch + "/config").c_str(), 1);
    // A runtime folder of its own: the program's single-instance guard must not meet another's.
    setenv("XDG_RUNTIME_DIR", g_scratch.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (!getenv("QANVIS_IDLE_KEEP")) std::filesystem::remove_all(g_scratch, ec);
    return 0;
}
