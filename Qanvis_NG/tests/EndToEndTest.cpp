// The program as a user meets it: its own copy in a folder of its own, the nine plug-ins and the
// test's plug-in beside it, a receiver that comes up only after the program did. The test plug-in
// plays user and scheduler inside the program (see e2e/EndToEndPlugin.cpp); the test reads the
// program's trace from its standard error, ends it with SIGTERM and judges what it recorded and
// the live window's first picture.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "AppRun.h"
#include "InstallerTestServers.h"
#include "Profile.h"
#include "ProgramStreamCut.h"
#include "ReceiverLiveStreams.h"
#include "RecordingRun.h"
#include "SettingsArchive.h"
#include "TracivoSettings.h"

namespace fs = std::filesystem;

namespace {
const char* const kSD = "1:0:1:2B67:3F3:1:C00000:0:0:0:";
const char* const kHD = "1:0:19:2B66:3F3:1:C00000:0:0:0:";

std::string TsFixture(const char* name)
{
    return ReceiverStreamPort::ReadFileBytes(std::string(QANVIS_SOURCE_DIR) + "/Streaming/tests/data/ts/" + name);
}

// A loopback port that nobody listens on now: the receiver answers there later.
uint16_t FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

class EndToEndTest : public AppRunFixture {
protected:
    ~EndToEndTest() override
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_group > 0) kill(-m_group, SIGKILL);
        m_live.reset();
        m_sim.Stop();
        // For a look at a failed run: QANVIS_TEST_KEEP_LOG names where the program's trace goes.
        if (const char* keep = getenv("QANVIS_TEST_KEEP_LOG"); keep && *keep && !m_log.empty()) {
            std::error_code ec;
            fs::copy_file(m_log, keep, fs::copy_options::overwrite_existing, ec);
        }
    }

    // The program's folder: a copy of the program (so that it looks for its libraries and its
    // Plugins folder beside itself) with the build's libraries linked in; the nine plug-ins and,
    // unless left out, the test's plug-in.
    void MakeProgramFolder(bool testPlugin = true)
    {
        const fs::path bin = fs::path(QANVIS_PLUGIN_DIR).parent_path();
        m_app = fs::path(m_dir.path()) / "app";
        fs::create_directories(m_app / "Plugins");
        fs::copy_file(bin / "QanvisNG", m_app / "QanvisNG");
        for (const auto& e : fs::directory_iterator(bin))
            if (e.path().extension() == ".so") fs::create_symlink(e.path(), m_app / e.path().filename());
        int plugins = 0;
        for (const auto& e : fs::directory_iterator(QANVIS_PLUGIN_DIR))
            if (e.path().extension() == ".so") {
                fs::create_symlink(e.path(), m_app / "Plugins" / e.path().filename());
                ++plugins;
            }
        EXPECT_EQ(plugins, 9);
        if (testPlugin) fs::create_symlink(END_TO_END_PLUGIN, m_app / "Plugins" / "EndToEnd.so");
    }

    // The program with the test's environment and `env` on top; it leads a process group of its
    // own, so that what it starts ends with it.
    void StartProgram(const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        m_log = m_dir.path() + "/program.log";
        const std::string home = m_dir.path() + "/home";
        fs::create_directories(home);
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            const int fd = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            setenv("QANVIS_TRACE_STDERR", "1", 1);
            setenv("QANVIS_E2E_TIME_SCALE", "60", 1);
            setenv("QANVIS_E2E_LIVE_SHOT", LiveShot().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qanvis-test-bus", 1);
            setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qanvis-test-bus", 1);
            for (const auto& [name, value] : env) {
                if (value.empty()) unsetenv(name.c_str());
                else setenv(name.c_str(), value.c_str(), 1);
            }
            execl((m_app / "QanvisNG").c_str(), "QanvisNG", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(m_pid, 0);
        m_group = m_pid;
    }

    std::string Log() const { return ReadFile(m_log); }
    // Where the test plug-in puts the live window's picture.
    std::string LiveShot() const { return m_dir.path() + "/live_window.png"; }

    static std::string HowItEnded(int status)
    {
        return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                   : "exit code " + std::to_string(WEXITSTATUS(status));
    }

    // Waits (bounded) until the program's trace holds `text` after position `from`; the position
    // after it, or npos.
    size_t WaitFor(const std::string& text, int seconds, size_t from = 0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const std::string log = Log();
            const size_t at = log.find(text, from);
            if (at != std::string::npos) return at + text.size();
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                ADD_FAILURE() << "the program ended (" << HowItEnded(status) << ") before \"" << text << "\"";
                return std::string::npos;
            }
            if (std::chrono::steady_clock::now() > end) return std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Ends the program as the session would; its exit status.
    int Terminate()
    {
        kill(m_pid, SIGTERM);
        int status = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::vector<fs::path> FilesEndingIn(const std::vector<std::string>& exts) const
    {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_dir.path(), ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->path().string().find("/app/") != std::string::npos) continue;
            for (const auto& x : exts)
                if (it->is_regular_file() && it->path().extension() == x) out.push_back(it->path());
        }
        return out;
    }

    ReceiverSim m_sim{ReceiverSim::Family::Enigma2};
    std::unique_ptr<ReceiverLiveStreams> m_live;
    fs::path m_app;
    std::string m_log;
    pid_t m_pid = -1, m_group = -1;
};

TEST_F(EndToEndTest, ReconnectsRecordsAndEndsOnTerm)
{
    MakeProgramFolder();
    const uint16_t http = FreePort();
    const uint16_t streaming = FreePort();
    ASSERT_TRUE(http && streaming);
    SeedReceiver(http);
    {
        CReceiverSettings rs;
        ASSERT_TRUE(rs.LoadSettings());
        rs.SetStreamingPort(streaming);
        ASSERT_TRUE(rs.SaveSettings());
        CTracivoSettings trace;
        trace.SetTraceLevel(0xFF);
        ASSERT_TRUE(trace.SaveSettings());
    }
    StartProgram();

    // No receiver yet: the program comes up offline without waiting for it, and keeps asking.
    ASSERT_NE(WaitFor("Receiver not available", 20), std::string::npos) << Log();
    ASSERT_NE(WaitFor("CQanvisApp: started", 20), std::string::npos) << Log();

    // The receiver comes up; four answers in a row bring the program back.
    ASSERT_TRUE(m_sim.Start(http));
    m_live = std::make_unique<ReceiverLiveStreams>(m_sim,
                                                   std::vector<ReceiverLiveStreams::Channel>{
                                                       {kHD, "Kanal Eins HD", TsFixture("hd_h264_ac3.ts"), false},
                                                       {kSD, "Kanal Zwei", TsFixture("sd_mpeg2_mp2_ac3.ts"), false},
                                                   },
                                                   kHD);
    // Live TV comes at about the channel's own rate (1.5 Mbit/s for the SD channel), as from a
    // receiver; unpaced, the simulator would keep gigabytes of what it sent and answer late.
    m_live->Streaming().SetBitsPerSecond(2000000);
    ASSERT_TRUE(m_live->Start(streaming));
    const size_t online = WaitFor("connect to receiver is now working", 30);
    ASSERT_NE(online, std::string::npos) << Log();

    // The plug-in's scenario runs to its end (its recording lasts 30 s of the receiver's clock;
    // its own waits add up to far less than this bound on a quiet machine).
    ASSERT_NE(WaitFor("E2E done", 300, online), std::string::npos) << Log();
    const std::string log = Log();
    for (const char* step :
         {"E2E settled 1", "E2E channel 1", "E2E 392 1", "E2E direct recording 1", "E2E 391 1",
          "E2E direct recording stopped 1", "E2E display item 4 1", "E2E live running 1", "E2E receiver time 1",
          "E2E start record 1", "E2E stop time 1", "E2E stop record 1", "Start recording signaled"})
        EXPECT_NE(log.find(step), std::string::npos) << step;
    // The switch reached the receiver, and the direct recording took the channel switched to.
    const std::vector<std::string> zaps = m_live->Zaps();
    EXPECT_NE(std::find(zaps.begin(), zaps.end(), kSD), zaps.end());
    EXPECT_NE(log.find("GET /1:0:1:2B67:3F3:1:C00000:0:0:0: HTTP"), std::string::npos);
    // A first live picture: the plug-in took the live window's picture once it was not black.
    const size_t pictureAt = log.find("E2E live picture ");
    ASSERT_NE(pictureAt, std::string::npos);
    EXPECT_GT(std::atoi(log.c_str() + pictureAt + 17), 100);

    // SIGTERM: the program saves its settings and ends with 0.
    const auto stamp = [&] {
        std::error_code ec;
        fs::file_time_type t = fs::file_time_type::min();
        for (const char* suffix : {"", "-wal"}) {
            const auto m = fs::last_write_time(m_registry.path().string() + suffix, ec);
            if (!ec && m > t) t = m;
        }
        return t;
    };
    const auto before = stamp();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Terminate(), 0) << Log();
    EXPECT_NE(Log().find("termination requested"), std::string::npos);
    EXPECT_GT(stamp(), before) << "nothing saved at the end";

    // The direct recording (a transport stream, the settings' default output) and the plug-in's (a
    // programme stream): ffprobe reads both streams of the SD channel in each and more than a second
    // of pictures. The programme stream starts at a sequence header, so up to its last one (the stop
    // may cut the picture after it) ffmpeg finds not one error in its pictures; the transport stream is written
    // from its first block and may start inside a group of pictures. Only the plug-in's recording
    // has a side file: a direct recording carries no request, so there is no title to describe.
    const std::vector<fs::path> recordings = FilesEndingIn({".ts", ".mpg", ".mpeg", ".m2ts"});
    ASSERT_EQ(recordings.size(), 2u);
    for (const auto& r : recordings) {
        const std::string codecs = rec::Codecs(r.string());
        EXPECT_NE(codecs.find("mpeg2video"), std::string::npos) << r << ": " << codecs;
        EXPECT_NE(codecs.find("mp2"), std::string::npos) << r << ": " << codecs;
        const std::string pictures = rec::Shell(
            "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
            "stream=nb_read_packets -of csv=p=0 '" +
            r.string() + "' 2>/dev/null");
        EXPECT_GT(std::atoi(pictures.c_str()), 25) << r;
        if (r.extension() == ".ts") continue;
        const std::string bytes = ReceiverStreamPort::ReadFileBytes(r.string());
        const std::vector<uint8_t> whole = UpToLastSequenceStart({bytes.begin(), bytes.end()});
        ASSERT_FALSE(whole.empty()) << r;
        const fs::path cut = r.parent_path() / "whole.mpg.cut";
        {
            std::ofstream out(cut, std::ios::binary);
            out.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size()));
        }
        int status = 0;
        // Pictures only: the cut may split the audio frame that follows.
        const std::string errors =
            rec::Shell("ffmpeg -v error -xerror -f mpeg -i '" + cut.string() + "' -map 0:v -f null - 2>&1", &status);
        EXPECT_EQ(status, 0) << r << ": " << errors;
        EXPECT_EQ(errors, "") << r;
        fs::remove(cut);
    }
    const std::vector<fs::path> sides = FilesEndingIn({".xml"});
    ASSERT_EQ(sides.size(), 1u);
    EXPECT_NE(sides[0].filename().string().find("Geplant"), std::string::npos) << sides[0];
    EXPECT_TRUE(rec::WellFormedXml(sides[0].string())) << sides[0];

    // The live window's picture as the plug-in saw it: mostly lit, and the many colours of the
    // channel's test picture rather than one fill.
    const QImage picture(QString::fromStdString(LiveShot()));
    ASSERT_FALSE(picture.isNull());
    // Kept beside the other tests' screenshots for a look.
    const char* shots = getenv("QANVIS_SCREENSHOT_DIR");
    picture.save(QString::fromStdString(std::string(shots && *shots ? shots : ".") + "/e2e_live_window.png"), "PNG");
    long lit = 0;
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            lit += qGray(c) > 40 ? 1 : 0;
            if (colours.size() < 1000) colours.insert(c & 0xF0F0F0);
        }
    EXPECT_GT(lit * 2, static_cast<long>(picture.width()) * picture.height());
    EXPECT_GT(colours.size(), 16u);
}

// Keys pressed through the X server (xdotool), to the window that has the keyboard.
bool PressKeys(const std::string& keys)
{
    int status = -1;
    rec::Shell("xdotool key --delay 40 " + keys + " 2>&1", &status);
    return status == 0;
}

// The program on a desktop as a user meets it: the X11 platform on an X server with a window
// manager, the nine plug-ins, the receiver up. By keys only it opens every view of the ribbon's
// Home tab (the receiver's web interface and the softcam monitor, two web views, among them),
// types and saves the softcam connection, quits, and starts again with that store: the program
// runs after every step, shows each view, loads each web page, and keeps what was saved.
TEST_F(EndToEndTest, EveryViewByKeysAndTheSavedSoftcamAtTheNextStart)
{
    if (!getenv("QANVIS_TEST_XDOTOOL") || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server, a window manager and xdotool";
    MakeProgramFolder(false);
    ASSERT_TRUE(m_sim.Start()) << m_sim.LastError();
    // The softcam's web interface: a server of the test's own, asked for its start page.
    ReceiverSim softcam(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(softcam.Start()) << softcam.LastError();
    SeedReceiver(m_sim.Port());
    {
        CTracivoSettings trace;
        trace.SetTraceLevel(0xFF);
        ASSERT_TRUE(trace.SaveSettings());
    }
    const std::vector<std::pair<std::string, std::string>> desktop = {
        {"QT_QPA_PLATFORM", "xcb"},
        {"QTWEBENGINE_DISABLE_SANDBOX", "1"},
        {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage"},
        {"QANVIS_E2E_TIME_SCALE", ""},
        {"QANVIS_E2E_LIVE_SHOT", ""}};
    const auto alive = [&] {
        int status = 0;
        if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            ADD_FAILURE() << "the program ended (" << HowItEnded(status) << ")";
        }
        return m_pid > 0;
    };
    // A start: up against the receiver, its start-up over (the splash gone, the first view
    // shown), its main window given the keyboard by the window manager.
    const auto start = [&] {
        StartProgram(desktop);
        ASSERT_NE(WaitFor("CQanvisApp: started", 120), std::string::npos) << Log();
        int status = -1;
        const std::string window =
            rec::Shell("timeout 90 xdotool search --sync --onlyvisible --pid " + std::to_string(m_pid) +
                           " --name 'QanvisNG HD' | head -n 1",
                       &status);
        ASSERT_FALSE(window.empty()) << Log();
        rec::Shell("timeout 90 xdotool windowactivate --sync " + window, &status);
        ASSERT_EQ(status, 0) << "the window manager gave the main window no keyboard";
        ASSERT_TRUE(alive()) << Log();
    };
    // A web view's request for the start page (the engine names itself in it) reached the server
    // while the program kept running.
    const auto pageAsked = [&](const ReceiverSim& server, size_t from) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        for (;;) {
            const std::vector<std::string> requests = server.Requests();
            for (size_t i = from; i < requests.size(); ++i)
                if (requests[i].rfind("GET / HTTP/", 0) == 0 && requests[i].find("Mozilla/") != std::string::npos)
                    return true;
            if (!alive() || std::chrono::steady_clock::now() > end) return false;
            server.WaitForRequests(requests.size() + 1, std::chrono::milliseconds(500));
        }
    };
    // Keys that show a view: the trace says so, and the program still runs.
    const auto show = [&](const std::string& keys, UINT command) {
        const size_t from = Log().size();
        EXPECT_TRUE(PressKeys(keys));
        const std::string shown = "(command " + std::to_string(command) + ") is shown";
        return WaitFor(shown, 90, from) != std::string::npos && alive();
    };
    // Alt, F opens the application menu at its first entry (Save); Quit is its last.
    const auto quit = [&] {
        EXPECT_TRUE(PressKeys("alt f Up Return"));
        int status = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            // Still running: the fixture ends it.
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };

    ASSERT_NO_FATAL_FAILURE(start());
    // The views of Home > View by their key tips; the recording manager, shown at the start, last.
    const struct {
        const char* keys;
        UINT command;
        const char* what;
    } views[] = {{"alt h p", 6950, "the receiver's web interface"},
                 {"alt h o", 1231, "the softcam monitor"},
                 {"alt h i", 841, "the live window's settings"},
                 {"alt h c", 4504, "the calendar of recordings"},
                 {"alt h e", 4904, "the guide"},
                 {"alt h a", 6850, "the transcoder"},
                 {"alt h v", 1040, "the receiver's settings"},
                 {"alt h d", 4019, "the recording manager"}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.what);
        const size_t asked = m_sim.Requests().size();
        ASSERT_TRUE(show(v.keys, v.command)) << Log();
        if (v.command == 6950) {
            ASSERT_TRUE(pageAsked(m_sim, asked)) << "the web interface was not loaded\n" << Log();
        }
    }

    // The softcam monitor: F6 to its first field, the connection typed field by field, File > Save.
    ASSERT_TRUE(show("alt h o", 1231)) << Log();
    const std::string port = std::to_string(softcam.Port());
    ASSERT_TRUE(PressKeys("F6"));
    const std::string fields[] = {"127.0.0.1", port, "monitor", "geheim"};
    for (const std::string& field : fields) {
        // Tab selects the next field's text, which the typing replaces.
        if (&field != fields) {
            ASSERT_TRUE(PressKeys("Tab"));
        }
        int status = -1;
        rec::Shell("xdotool type --delay 30 '" + field + "'", &status);
        ASSERT_EQ(status, 0);
    }
    ASSERT_TRUE(PressKeys("alt f Return"));
    ASSERT_TRUE(pageAsked(softcam, 0)) << "the saved address was not loaded\n" << Log();
    EXPECT_EQ(quit(), 0) << Log();

    // What was saved is in the store, the password not in clear.
    CString host, user, password;
    int stored = 0;
    ASSERT_EQ(ComvaraLoadSettingsArchive(u"KAMVAT\\CONNECTION", u"test",
                                         [&](CArchive& ar) { ar >> host >> stored >> user >> password; }),
              SettingsLoadResult::Loaded);
    EXPECT_EQ(TextConv::ToUtf8(static_cast<LPCTSTR>(host)), "127.0.0.1");
    EXPECT_EQ(stored, static_cast<int>(softcam.Port()));
    EXPECT_EQ(TextConv::ToUtf8(static_cast<LPCTSTR>(user)), "monitor");
    EXPECT_FALSE(password.IsEmpty());
    EXPECT_EQ(TextConv::ToUtf8(static_cast<LPCTSTR>(password)).find("geheim"), std::string::npos);

    // The next start with that store: the program comes up, and its softcam monitor shows the
    // saved page.
    const size_t before = softcam.Requests().size();
    // The first run's trace is kept aside: the waits read the new one only.
    fs::rename(m_log, m_dir.path() + "/program-first.log");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(show("alt h o", 1231)) << Log();
    EXPECT_TRUE(pageAsked(softcam, before)) << "the saved address was not loaded at the next start\n" << Log();
    ASSERT_TRUE(show("alt h p", 6950)) << Log();
    EXPECT_EQ(quit(), 0) << Log();
}

// A tiny package of the product in a folder: a marker with its version and an install step that
// leaves a mark; its path.
std::string TinyPackage(const std::string& folder, const std::string& version)
{
    const std::string tree = folder + "/tree-" + version;
    fs::create_directories(tree + "/DEBIAN");
    fs::create_directories(tree + "/usr/lib/qanvisng-hd");
    std::ofstream(tree + "/DEBIAN/control") << "Package: qanvisng-hd\nVersion: " << version
                                            << "\nArchitecture: all\nMaintainer: Test <test@localhost>\n"
                                               "Description: test package\n";
    std::ofstream(tree + "/DEBIAN/postinst")
        << "#!/bin/sh\nset -e\ntouch \"${DPKG_ROOT:-}/usr/lib/qanvisng-hd/configured\"\n";
    fs::permissions(tree + "/DEBIAN/postinst", fs::perms(0755));
    std::ofstream(tree + "/usr/lib/qanvisng-hd/marker") << version << "\n";
    const std::string deb = folder + "/p-" + version + ".deb";
    EXPECT_EQ(std::system(("dpkg-deb --build --root-owner-group '" + tree + "' '" + deb + "' >/dev/null").c_str()), 0);
    return deb;
}

// The update road as the user walks it, the program and the Installer as two processes: the
// program finds a newer package on the update server (nginx on 127.0.0.1), the user starts the
// software update, the program starts the Installer through the launcher beside it, the Installer
// finds the running program by its single instance and asks it to close, downloads and checks the
// package, and replaces the installed version. The update server is the program's setting, handed
// to the Installer. The package step installs into a private package root; the Installer is the
// program with the test's key (RoadInstaller).
TEST_F(EndToEndTest, SoftwareUpdateReplacesTheProgramThroughTheInstaller)
{
    if (geteuid() != 0) GTEST_SKIP() << "without administrator rights the install step asks for them through pkexec";
    MakeProgramFolder();
    // The launcher and the Installer beside the program, as the package puts them.
    fs::copy_file(INSTALLER_LAUNCHER, m_app / "qanvisng-installer");
    fs::copy_file(ROAD_INSTALLER, m_app / "Installer");
    for (const char* file : {"qanvisng-installer", "Installer"}) fs::permissions(m_app / file, fs::perms(0755));

    // The installed version, in a private package root.
    const std::string work = m_dir.path() + "/work", root = m_dir.path() + "/root", admin = root + "/var/lib/dpkg",
                      temp = m_dir.path() + "/tmp";
    for (const std::string& d : {work, admin + "/info", admin + "/updates", temp}) fs::create_directories(d);
    std::ofstream(admin + "/status").flush();
    std::ofstream(admin + "/available").flush();
    const std::string dpkgEnv = "DPKG_ROOT='" + root + "' DPKG_FORCE=not-root,script-chrootless ";
    ASSERT_EQ(std::system((dpkgEnv + "'" INSTALLER_PACKAGE_PROGRAM "' /I '" +
                           TinyPackage(work, QANVIS_PACKAGE_VERSION) + "' >/dev/null 2>&1")
                              .c_str()),
              0);

    // The update server: the listing names the installed version and a newer one, signed with the
    // publisher's key.
    NginxServer web;
    ASSERT_TRUE(web.Running());
    const std::string newer = "QanvisNG HDx86_2.10_en-us.deb";
    const std::string own = "QanvisNG HDx86_" QANVIS_PACKAGE_VERSION "_en-us.deb";
    for (const char* d : {"/download", "/classes"}) fs::create_directories(web.Root() + d);
    std::ofstream(web.Root() + "/index.php")
        << "<html><body><a href=\"download/" << own << "\">" << own << "</a><a href=\"download/" << newer << "\">"
        << newer << "</a></body></html>";
    std::ofstream(web.Root() + "/classes/instincrement.php") << "ok";
    fs::copy_file(TinyPackage(work, "2.10"), web.Root() + "/download/" + newer);
    const std::string key = work + "/key.pem", publicKey = work + "/public.pem";
    ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out '" + key + "' 2>/dev/null && openssl pkey -in '" +
                           key + "' -pubout -out '" + publicKey + "' 2>/dev/null && openssl pkeyutl -sign -rawin " +
                           "-inkey '" + key + "' -in '" + web.Root() + "/download/" + newer + "' -out '" + web.Root() +
                           "/download/" + newer + ".sig'")
                              .c_str()),
              0);

    const uint16_t http = FreePort();
    ASSERT_NE(http, 0);
    SeedReceiver(http);
    AfxWriteProfileString(u"SETTINGS", CQanvisApp::szDownloadServerEntry,
                          CString(TextConv::FromUtf8(web.Base()).c_str()));
    {
        CTracivoSettings trace;
        trace.SetTraceLevel(0xFF);
        ASSERT_TRUE(trace.SaveSettings());
    }
    // The Installer's own server is not the one the setting names: it fetches from the program's,
    // which the program hands over.
    const std::string gone = "http://127.0.0.1:" + std::to_string(FreePort()) + "/";
    const std::string logs = m_dir.path() + "/logs";
    fs::create_directories(logs);
    fs::permissions(logs, fs::perms::owner_all);
    StartProgram({{"QANVIS_E2E_SOFTWARE_UPDATE", "1"},
                  {"QANVIS_ROAD_UPDATE_SERVER", gone},
                  {"QANVIS_ROAD_UPDATE_COUNTER", gone + "classes/instincrement.php"},
                  {"QANVIS_ROAD_LOG_FOLDER", logs},
                  {"QANVIS_ROAD_PACKAGE_PROGRAM", INSTALLER_PACKAGE_PROGRAM},
                  {"QANVIS_ROAD_PACKAGE_KEY", publicKey},
                  {"DPKG_ROOT", root},
                  {"DPKG_ADMINDIR", admin},
                  {"DPKG_FORCE", "not-root,script-chrootless"},
                  {"TMPDIR", temp},
                  // The Installer looks for the program of the user who started it: this one.
                  {"SUDO_UID", ""},
                  {"PKEXEC_UID", ""}});
    ASSERT_NE(WaitFor("CQanvisApp: started", 20), std::string::npos) << Log();
    ASSERT_TRUE(m_sim.Start(http));
    ASSERT_NE(WaitFor("E2E 463 1", 40), std::string::npos) << Log();

    // The Installer asks the program to close: it ends by itself, with 0.
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(m_pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(WIFEXITED(status)) << Log();
    m_pid = -1;
    EXPECT_EQ(WEXITSTATUS(status), 0) << Log();
    // The Installer goes on without it, to its end.
    std::string log;
    while ((log = Log()).find("Installer ended: ") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(log.find("Installer ended: 0"), std::string::npos) << log;

    EXPECT_NE(
        log.find("CMainFrame::StartSoftwareUpdate: Installer - command is ' /download \"" + newer +
                 "\" /createrestorepoint /uninstall  /increment \"" + newer + "\" /commitrestorepoint /install '"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("Installer box: "), std::string::npos) << log;
    // The newer version is installed completely, with its install step.
    std::ifstream marker(root + "/usr/lib/qanvisng-hd/marker");
    std::string version;
    std::getline(marker, version);
    EXPECT_EQ(version, "2.10");
    EXPECT_TRUE(fs::exists(root + "/usr/lib/qanvisng-hd/configured"));
    const std::string served = web.AccessLogWith("instincrement");
    EXPECT_NE(served.find("GET /download/QanvisNG%20HDx86_2.10_en-us.deb HTTP/1.1 200"), std::string::npos) << served;
    EXPECT_NE(served.find("POST /classes/instincrement.php?file=QanvisNG%20HDx86_2.10_en-us.deb"), std::string::npos)
        << served;
    // Nothing stays behind: the download folder (made in the user's data folder) is empty again,
    // and no copy of the Installer's is left in the temporary folder.
    const fs::path downloads = fs::path(m_dir.path()) / "home/.local/share/QanvisNG HD";
    ASSERT_TRUE(fs::is_directory(downloads));
    EXPECT_TRUE(fs::is_empty(downloads));
    for (const auto& e : fs::directory_iterator(temp))
        EXPECT_NE(e.path().filename().string().rfind("QanvisNG-Installer.", 0), 0u) << e.path();
}
}  // namespace
