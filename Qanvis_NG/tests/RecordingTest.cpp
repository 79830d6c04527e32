// Recordings that plug-ins ask for (IRemoteCall actions 17 and 16) against the simulator of every
// receiver family, with the files judged by ffprobe, ffmpeg and xmllint.
#include <signal.h>
#include <unistd.h>

#include "RecordingRun.h"

using namespace rec;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

class RecordingTest : public RecordingFixture {
protected:
    // One plug-in recording from start to stop; the request line the streaming side saw.
    void RecordOnce(ReceiverSim::Family family, const std::string& expectedLine, const char16_t* pin = u"")
    {
        StartReceiver(family, pin);
        if (HasFatalFailure()) return;
        const tagPIDINFO request = Request();
        int started = -1, stopped = -1;
        bool recordingSeen = false, blockSeen = false, idleAfter = false;
        std::string title;
        std::vector<std::string> whileRecording, afterStop;
        const AppRunResult r = RunScenario([&](CQanvisApp& app) {
            started = CallRecord(app, REMOTEACTION::PluginStartRecord, request);
            recordingSeen = OnUi(app, [&] { return app.m_bRecording == TRUE; });
            blockSeen = OnUi(app, [&] { return app.IsShutdownBlocked() == TRUE; });
            title = OnUi(app, [&] { return U8(app.m_strRecordingTitle); });
            whileRecording = m_logind.Inhibitors().value_or(std::vector<std::string>{"no answer"});
            WaitForStreamSent();
            stopped = CallRecord(app, REMOTEACTION::PluginStopRecord, request, 1);
            idleAfter = OnUi(app, [&] { return !app.m_bRecording && !app.GetRecordingGrabber(); });
            afterStop = m_logind.Inhibitors().value_or(std::vector<std::string>{"no answer"});
        });
        ASSERT_TRUE(r.during);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(started, 1);
        EXPECT_TRUE(recordingSeen);
        // the title is the request's record id, as for a direct recording's GUID
        EXPECT_EQ(title, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
        EXPECT_TRUE(blockSeen);
        EXPECT_EQ(BlockingLocks(whileRecording), RecordingLocks("Tatort"));
        EXPECT_EQ(stopped, 1);
        EXPECT_TRUE(idleAfter);
        EXPECT_EQ(BlockingLocks(afterStop), std::vector<std::string>{});
        // the frame's sleep delay, the end-of-session block while the start is prepared (it gives way
        // to the recording's own), and each of the recording's locks, once
        EXPECT_EQ(m_logind.Calls("Inhibit").size(), 2u + RecordingLocks("Tatort").size());
        const std::vector<std::string> lines = StreamRequestLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines[0], HasSubstr(expectedLine));
        // the periodical event's folder holds the recording
        ExpectRecording(m_video + "/Tatort", "Kanal Eins_Tatort");
    }
};

}  // namespace

TEST_F(RecordingTest, PluginRecordsOnEnigma2)
{
    RecordOnce(ReceiverSim::Family::Enigma2, "GET /1:0:19:2B66:3F3:1:C00000:0:0:0: HTTP");
}

// Enigma 1 without transport-stream output asks for the streams without the PMT.
TEST_F(RecordingTest, PluginRecordsOnEnigma1) { RecordOnce(ReceiverSim::Family::Enigma1, "GET /0,0x0100,0x0101 HTTP"); }

// Neutrino always asks for the PMT, and first; no blank in the list.
TEST_F(RecordingTest, PluginRecordsOnNeutrinoSD)
{
    RecordOnce(ReceiverSim::Family::NeutrinoSD, "GET /0,0x1000,0x0100,0x0101 HTTP");
}

TEST_F(RecordingTest, PluginRecordsOnNeutrinoHD)
{
    RecordOnce(ReceiverSim::Family::NeutrinoHD, "GET /0,0x1000,0x0100,0x0101 HTTP");
}

// Fortis: the start request over the web interface, the stream over UDP to this PC.
TEST_F(RecordingTest, PluginRecordsOnFortisWithoutPin)
{
    RecordOnce(ReceiverSim::Family::Fortis, "");
    const std::vector<std::string> lines = StreamRequestLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string expected =
        "/frql?cmd=start_streaming&sat_idx=2&svc_type=0&svc_idx=7&net_protocol=1"
        "&net_client_ip=\"127.0.0.1\"&net_client_port=" +
        std::to_string(m_streamingPort) + " HTTP";
    EXPECT_THAT(lines[0], HasSubstr(expected));
    EXPECT_THAT(lines[0], Not(HasSubstr("pin_code")));
    EXPECT_EQ(m_fortis->Starts(), 1);
    EXPECT_EQ(m_fortis->Stops(), 1);
}

TEST_F(RecordingTest, PluginRecordsOnFortisWithPinThatNeverReachesTheLog)
{
    RecordOnce(ReceiverSim::Family::Fortis, "", u"9753");
    const std::vector<std::string> lines = StreamRequestLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("&net_client_port=" + std::to_string(m_streamingPort) + "&pin_code=\"9753\" HTTP"));
    const std::string log = ReadFile(KernwerkGetLogFilePath());
    EXPECT_THAT(log, HasSubstr("CQanvisApp::StartPluginRecord"));
    EXPECT_THAT(log, Not(HasSubstr("9753")));
}

// A stop without wait answers at once; the start after it waits for the stop's answer and gets
// its own; a stop with wait gets the UI thread's outcome.
TEST_F(RecordingTest, StopThenStartGetSeparateAnswers)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    const tagPIDINFO request = Request(u"Serie");
    int first = -1, stopNoWait = -1, second = -1, stopWait = -1;
    bool runningAfterSecond = false;
    const AppRunResult r = RunScenario([&](CQanvisApp& app) {
        first = CallRecord(app, REMOTEACTION::PluginStartRecord, request);
        stopNoWait = CallRecord(app, REMOTEACTION::PluginStopRecord, request, 0);
        second = CallRecord(app, REMOTEACTION::PluginStartRecord, request);
        runningAfterSecond = OnUi(app, [&] { return app.m_bRecording == TRUE && app.GetRecordingGrabber(); });
        stopWait = CallRecord(app, REMOTEACTION::PluginStopRecord, request, 1);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(stopNoWait, 1);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(runningAfterSecond);
    EXPECT_EQ(stopWait, 1);
    // two recordings, one after the other: two starts at the receiver, and two files
    EXPECT_EQ(StreamRequestLines().size(), 2u);
    EXPECT_EQ(FilesIn(m_video + "/Serie").size(), 4u) << testing::PrintToString(FilesIn(m_video + "/Serie"));
    EXPECT_EQ(m_logind.Inhibitors(), std::vector<std::string>{});
}

// A receiver that drops the stream ends the recording: the file is closed and playable, and the
// user is told that the receiver sends nothing more.
TEST_F(RecordingTest, DroppedStreamStopsTheRecording)
{
    StartReceiver(ReceiverSim::Family::Enigma2, u"", 4000000, SdStream().size() * 3 / 4);
    const tagPIDINFO request = Request();
    int started = -1;
    bool stopped = false;
    const AppRunResult r = RunScenario([&](CQanvisApp& app) {
        started = CallRecord(app, REMOTEACTION::PluginStartRecord, request);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stopped && std::chrono::steady_clock::now() < until) {
            stopped = OnUi(app, [&] { return !app.m_bRecording && !app.GetRecordingGrabber(); });
            if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(stopped);
    EXPECT_THAT(r.steps, Contains("recording notice 762"));
    EXPECT_EQ(m_logind.Inhibitors(), std::vector<std::string>{});
    const std::string mpg = m_video + "/Tatort/Kanal Eins_Tatort.mpg";
    ASSERT_TRUE(std::filesystem::exists(mpg));
    EXPECT_TRUE(DecodesClean(mpg));
}

// A plug-in waits for a start that the receiver keeps busy; the program is ended meanwhile: the
// plug-in's thread gets "aborted" at once and the program ends.
TEST_F(RecordingTest, ExitDuringAWaitingStartEndsWithinTwoSeconds)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    const tagPIDINFO request = Request();
    int answer = -1;
    std::chrono::milliseconds took{0};
    std::atomic<bool> answered{false};
    QTimer poll;
    std::thread worker, user;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        QObject::connect(&poll, &QTimer::timeout, [&, papp = &app] {
            if (!Started(*papp)) return;
            poll.stop();
            PrepareApp(*papp);
            // every guide request hangs from now
            m_sim->SetFault({ReceiverSim::FaultKind::Stall, "/web/epgservice", 0});
            m_sim->ClearRequests();
            worker = std::thread([&, papp] {
                answer = CallRecord(*papp, REMOTEACTION::PluginStartRecord, request);
                answered = true;
            });
            // the program is told to end (SIGTERM) while the start waits for the receiver; the user's
            // quit command is not taken while the window is busy
            user = std::thread([&] {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                auto waiting = [&] {
                    for (const std::string& req : m_sim->Requests())
                        if (req.find("/web/epgservice") != std::string::npos) return true;
                    return false;
                };
                while (!waiting() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const auto begin = std::chrono::steady_clock::now();
                ::kill(::getpid(), SIGTERM);
                while (!answered && std::chrono::steady_clock::now() - begin < std::chrono::seconds(10))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
            });
        });
        poll.start(10);
    });
    if (worker.joinable()) worker.join();
    if (user.joinable()) user.join();
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(answer, 0);
    EXPECT_LT(took.count(), 2000);
    EXPECT_THAT(r.steps, Contains("exit deferred"));
    EXPECT_EQ(m_logind.Inhibitors(), std::vector<std::string>{});
    EXPECT_TRUE(FilesIn(m_video + "/Tatort").empty());
}

// Bad requests: unreadable ones fail the call, unusable ones are aborted with no grabber, and
// names that are no folder or file names are made safe.
TEST_F(RecordingTest, BadRequests)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    tagPIDINFO ff;
    std::memset(&ff, 0xFF, sizeof ff);
    tagPIDINFO dots = Request(u"..");
    tagPIDINFO longName = Request(std::u16string(300, u'x').c_str());
    longName.bPeriodical = 0;
    int ffAnswer = -1, shortAnswer = -1, dotsAnswer = -1, longAnswer = -1;
    bool noGrabberAfterFF = false;
    const AppRunResult r = RunScenario([&](CQanvisApp& app) {
        ffAnswer = CallRecord(app, REMOTEACTION::PluginStartRecord, ff);
        noGrabberAfterFF = OnUi(app, [&] { return !app.GetRecordingGrabber() && !app.m_bRecording; });
        // a buffer one byte short is no request
        SAFEARRAY* params = nullptr;
        CCoreTools::AddBufferParamToSafeArray(&params, &dots, sizeof dots - 1);
        shortAnswer = app.RemoteExecute(REMOTEACTION::PluginStartRecord, &params) == E_FAIL && !params ? 1 : 0;
        dotsAnswer = CallRecord(app, REMOTEACTION::PluginStartRecord, dots);
        CallRecord(app, REMOTEACTION::PluginStopRecord, dots, 1);
        longAnswer = CallRecord(app, REMOTEACTION::PluginStartRecord, longName);
        WaitForStreamSent();
        CallRecord(app, REMOTEACTION::PluginStopRecord, longName, 1);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(ffAnswer, 0);
    EXPECT_TRUE(noGrabberAfterFF);
    EXPECT_EQ(shortAnswer, 1);
    // ".." names no folder: the recording goes into the video folder itself
    EXPECT_EQ(dotsAnswer, 1);
    EXPECT_EQ(longAnswer, 1);
    const std::vector<std::string> files = FilesIn(m_video);
    EXPECT_THAT(files, Contains("Kanal Eins_.mpg")) << testing::PrintToString(files);
    // the long title is cut so that the names stay file names; the recording plays
    std::string longMpg;
    for (const std::string& f : files)
        if (f.size() > 100 && f.ends_with(".mpg")) longMpg = m_video + "/" + f;
    ASSERT_FALSE(longMpg.empty()) << testing::PrintToString(files);
    EXPECT_LE(std::filesystem::path(longMpg).filename().string().size(), 255u);
    EXPECT_TRUE(DecodesClean(longMpg));
}
