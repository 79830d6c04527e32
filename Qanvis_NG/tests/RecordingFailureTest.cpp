// Recordings that fail, as the user meets them: a start the receiver's stream does not answer, a
// disk that fills up (a receiver that stops sending: RecordingTest). Each time the recording's
// state ends (no recording, nothing held against a shut-down) and a box of the main window says
// what happened.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "ImmutableFolder.h"
#include "RecordingRun.h"

using namespace rec;
using testing::Contains;

namespace {

// The texts of the message boxes open now, each closed once read (UI thread).
std::vector<std::string> TakeBoxes()
{
    std::vector<std::string> texts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* text = w->findChild<QLabel*>(QStringLiteral("messageText"));
        if (!w->isVisible() || !qobject_cast<QDialog*>(w) || !text || text->window() != w) continue;
        texts.push_back(text->text().toStdString());
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->property("controlId").toUInt() == IDOK) b->click();
    }
    return texts;
}

std::string Text(UINT id) { return U8(CQanvisApp::LoadAppString(id)); }

std::string NotWritableText(const std::string& folder)
{
    CString text;
    text.Format(CQanvisApp::LoadAppString(CQanvisApp::IDS_RECORDING_NOT_WRITABLE),
                CString(TextConv::FromUtf8(folder).c_str()).GetString());
    return U8(text);
}

class RecordingFailureTest : public RecordingFixture {
protected:
    // Waits (bounded) on the scenario's thread until the UI thread's condition holds.
    template <typename F> bool WaitOnUi(CQanvisApp& app, F f, int seconds = 30)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (OnUi(app, f)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The boxes that come within a few seconds (the scenario's thread asks the UI thread).
    std::vector<std::string> BoxesShown(CQanvisApp& app)
    {
        std::vector<std::string> seen;
        WaitOnUi(
            app,
            [&] {
                for (const std::string& t : TakeBoxes()) seen.push_back(t);
                return !seen.empty();
            },
            10);
        return seen;
    }
};

}  // namespace

// The streaming port of the settings answers nothing (a port the program once wrote over the
// user's): neither a plug-in's recording nor Normal Audio starts, and each time the user reads why.
TEST_F(RecordingFailureTest, AStreamThatDoesNotOpenIsTold)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    m_port->Stop();  // nobody listens on the streaming port any more
    tagPIDINFO request = Request();
    int started = -1;
    bool idleAfterPlugin = false, idleAfterCommand = false, offeredAfterPlugin = false;
    std::vector<std::string> afterPlugin, afterCommand;
    const AppRunResult r = RunScenario([&](CQanvisApp& app) {
        started = CallRecord(app, REMOTEACTION::PluginStartRecord, request);
        idleAfterPlugin = OnUi(app, [&] { return !app.m_bRecording && !app.IsShutdownBlocked(); });
        afterPlugin = BoxesShown(app);
        // Nothing of the failed start is left: the user may record at once.
        offeredAfterPlugin = OnUi(app, [&] { return app.IsRecordNormalaudioEnabled() == TRUE; });
        OnUi(app, [&] { return app.m_pMainWnd->SendMessage(WM_COMMAND, CQanvisApp::ID_RECORD_NORMAL_AUDIO, 0); });
        idleAfterCommand = OnUi(app, [&] { return !app.m_bRecording && !app.IsShutdownBlocked(); });
        afterCommand = BoxesShown(app);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(idleAfterPlugin);
    EXPECT_TRUE(offeredAfterPlugin);
    EXPECT_TRUE(idleAfterCommand);
    EXPECT_EQ(afterPlugin, std::vector<std::string>{Text(CQanvisApp::IDS_RECORDING_NOT_STARTED)});
    EXPECT_EQ(afterCommand, std::vector<std::string>{Text(CQanvisApp::IDS_RECORDING_NOT_STARTED)});
    EXPECT_NE(Text(CQanvisApp::IDS_RECORDING_NOT_STARTED).find("streaming port"), std::string::npos);
    EXPECT_EQ(m_logind.Inhibitors(), std::vector<std::string>{});
}

// The recordings folder cannot be written (tests run as root: a folder below a plain file, also
// given relative to the current folder, and one with the immutable flag where the file system has
// it): a plug-in's recording and Normal Audio each tell the user the whole folder, not the
// receiver, whose stream is fine.
TEST_F(RecordingFailureTest, AFolderThatCannotBeWrittenIsToldNotTheReceiver)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    MatchStreamPIDs();
    const std::string plain = m_dir.path() + "/plain";
    {
        std::ofstream(plain) << "a file, not a folder";
    }
    m_video = plain + "/Videos";
    const std::string locked = m_dir.path() + "/Locked";
    std::filesystem::create_directories(locked);
    const bool canLock = SetFolderImmutable(locked, true);
    struct Unlock {
        std::string at;
        ~Unlock() { SetFolderImmutable(at, false); }
    } unlock{locked};
    const tagPIDINFO request = Request();
    // The relative folder is below the current one, which the program writes into.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.path());
    struct Back {
        std::filesystem::path to;
        ~Back() { std::filesystem::current_path(to); }
    } back{before};
    struct Told {
        std::string folder;
        int started = -1;
        bool idle = false;
        std::vector<std::string> afterPlugin, afterCommand;
    };
    std::vector<Told> told;
    // What the settings name, and the folder the notice names.
    std::vector<std::pair<std::string, std::string>> folders = {{m_video, m_video}, {"plain/Videos", m_video}};
    if (canLock) folders.emplace_back(locked, locked);
    const AppRunResult r = RunScenario([&](CQanvisApp& app) {
        for (const auto& [setting, folder] : folders) {
            Told t;
            t.folder = folder;
            OnUi(app, [&] {
                app.m_StreamSettings.m_strVideoDirectory = CString(TextConv::FromUtf8(setting).c_str());
                return true;
            });
            t.started = CallRecord(app, REMOTEACTION::PluginStartRecord, request);
            t.afterPlugin = BoxesShown(app);
            OnUi(app, [&] { return app.m_pMainWnd->SendMessage(WM_COMMAND, CQanvisApp::ID_RECORD_NORMAL_AUDIO, 0); });
            t.afterCommand = BoxesShown(app);
            t.idle = OnUi(app, [&] { return !app.m_bRecording && !app.IsShutdownBlocked(); });
            told.push_back(t);
        }
    });
    ASSERT_TRUE(r.during);
    if (!canLock) std::cout << "[ SKIPPED CASE ] a folder with the immutable flag: cannot be made here\n";
    ASSERT_EQ(told.size(), canLock ? 3u : 2u);
    for (const Told& t : told) {
        SCOPED_TRACE(t.folder);
        EXPECT_EQ(t.started, 0);
        EXPECT_TRUE(t.idle);
        EXPECT_EQ(t.afterPlugin, std::vector<std::string>{NotWritableText(t.folder)});
        EXPECT_EQ(t.afterCommand, std::vector<std::string>{NotWritableText(t.folder)});
    }
    EXPECT_THAT(r.steps, Contains("recording notice 765"));
    EXPECT_NE(NotWritableText(m_video).find("\"" + m_video + "\""), std::string::npos);
    EXPECT_EQ(m_logind.Inhibitors(), std::vector<std::string>{});
}

// The folder named for a recording file that cannot be created is the one the file would be in:
// a name without a folder is in the current folder, not in "/".
TEST(RecordingFolderTest, TheFolderOfANameIsWhereItIsWritten)
{
    const std::string here = std::filesystem::current_path().string();
    const struct {
        const char16_t* name;
        std::string folder;
    } cases[] = {
        {u"Kanal Eins_Tatort", here},
        {u"Videos/Kanal Eins_Tatort", here + "/Videos"},
        {u"Videos\\Kanal Eins_Tatort", here + "/Videos"},
        {u"/Kanal Eins_Tatort", "/"},
        {u"/srv/Videos/Kanal Eins_Tatort", "/srv/Videos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(CString(c.name)));
        EXPECT_EQ(U8(CQanvisApp::RecordingFolderOf(c.name)), c.folder);
    }
}

// The disk that holds the recordings fills up in the middle of a recording (a small file system of
// its own): the recording ends instead of showing itself running, nothing holds the shut-down any
// more, and the user reads that the disk is full. What was written before plays.
TEST_F(RecordingFailureTest, AFullDiskEndsTheRecordingAndIsTold)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    std::filesystem::create_directories(m_video);
    if (::mount("tmpfs", m_video.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{m_video};
    const tagPIDINFO request = Request();
    int started = -1;
    bool ended = false;
    std::vector<std::string> boxes;
    const AppRunResult r = RunScenario([&](CQanvisApp& app) {
        started = CallRecord(app, REMOTEACTION::PluginStartRecord, request);
        ended =
            WaitOnUi(app, [&] { return !app.m_bRecording && !app.GetRecordingGrabber() && !app.IsShutdownBlocked(); });
        boxes = BoxesShown(app);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(ended);
    EXPECT_EQ(boxes, std::vector<std::string>{Text(CQanvisApp::IDS_RECORDING_DISK_FULL)});
    EXPECT_THAT(r.steps, Contains("recording notice 761"));
    EXPECT_EQ(m_logind.Inhibitors(), std::vector<std::string>{});
    EXPECT_TRUE(DecodesClean(m_video + "/Tatort/Kanal Eins_Tatort.mpg"));
}
