// Recording from the main window: commands 391 to 393, their enable rules, and a direct recording
// of the receiver's current channel that the oracles accept.
#include <regex>

#include "MainFrame.h"
#include "QanvisRecording.h"
#include "RecordingRun.h"

using namespace rec;
using testing::Contains;

namespace {

class DirectRecordingTest : public RecordingFixture {};

}  // namespace

// Every rule of the three commands, one condition off at a time.
TEST_F(DirectRecordingTest, EnableTables)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    // stop: 391 while a recording runs (never without one); normal, ac3: 392 and 393 without one
    // (never while one runs).
    struct Row {
        const char* what;
        std::function<void(CQanvisApp&)> change;
        bool stop, normal, ac3;
    };
    std::vector<std::string> failures;
    QTimer poll;
    const AppRunResult r = Run("", [&](CQanvisApp& capp) {
        QObject::connect(&poll, &QTimer::timeout, [&, papp = &capp] {
            if (!Started(*papp)) return;
            poll.stop();
            CQanvisApp& app = *papp;
            auto base = [&](bool recording) {
                app.m_bReceiverConnected = TRUE;
                app.m_bRecording = recording;
                app.m_bRecordingPreparing = FALSE;
                app.m_bStereo = TRUE;
                app.m_bAC3 = TRUE;
                app.m_ReceiverSettings.SetReceiverMode(0);
            };
            const Row rows[] = {
                {"idle", [](CQanvisApp&) {}, true, true, true},
                {"offline", [](CQanvisApp& a) { a.m_bReceiverConnected = FALSE; }, false, false, false},
                {"preparing", [](CQanvisApp& a) { a.m_bRecordingPreparing = TRUE; }, true, false, false},
                {"no stereo", [](CQanvisApp& a) { a.m_bStereo = FALSE; }, true, false, true},
                {"no AC3", [](CQanvisApp& a) { a.m_bAC3 = FALSE; }, true, true, false},
                // nothing known of the sound: stereo assumed
                {"sound unknown",
                 [](CQanvisApp& a) {
                     a.m_bAC3 = FALSE;
                     a.m_bStereo = FALSE;
                 },
                 true, true, false},
                {"radio mode", [](CQanvisApp& a) { a.m_ReceiverSettings.SetReceiverMode(1); }, true, true, false},
                {"busy", [](CQanvisApp& a) { a.GetMainFrame()->GetBusyCounter().AddRef(); }, false, false, false},
                {"starting", [](CQanvisApp& a) { a.m_StartupCounter.AddRef(); }, false, false, false},
            };
            for (bool recording : {false, true}) {
                for (const Row& row : rows) {
                    base(recording);
                    row.change(app);
                    const bool stop = app.IsStopRecordEnabled(), normal = app.IsRecordNormalaudioEnabled(),
                               ac3 = app.IsRecordAc3Enabled();
                    const bool wantStop = recording && row.stop;
                    const bool wantNormal = !recording && row.normal, wantAc3 = !recording && row.ac3;
                    if (stop != wantStop || normal != wantNormal || ac3 != wantAc3)
                        failures.push_back(std::string(recording ? "recording, " : "") + row.what + ": " +
                                           std::to_string(stop) + std::to_string(normal) + std::to_string(ac3));
                    if (std::string(row.what) == "busy") app.GetMainFrame()->GetBusyCounter().Release();
                    if (std::string(row.what) == "starting") app.m_StartupCounter.Release();
                }
            }
            // the sound left unknown counts as stereo from now on
            app.m_bStereo = FALSE;
            app.m_bAC3 = FALSE;
            app.IsRecordNormalaudioEnabled();
            if (!app.m_bStereo) failures.push_back("stereo not assumed");
            base(false);
            app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        });
        poll.start(20);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// Normal Audio records the receiver's channel with a GUID as title; Stop Recording closes the file.
TEST_F(DirectRecordingTest, NormalAudioRecordsAndStopRecordingClosesTheFile)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    MatchStreamPIDs();
    bool recording = false, stopped = false, blocked = false, stillRecording = false;
    LONG statisticsWhile = -1, statisticsAfter = -1;
    bool lampWhile = false, lampAfter = true;
    std::string title;
    std::vector<std::string> inhibitors;
    auto statistics = [](CQanvisApp& app) {
        auto* frame = dynamic_cast<CMainFrame*>(app.GetMainFrame()->GetFrameWnd());
        return frame ? frame->GetStreamStatisticsCount() : -1;
    };
    auto networkLamp = [](CQanvisApp& app) {
        auto* frame = dynamic_cast<CMainFrame*>(app.GetMainFrame()->GetFrameWnd());
        return frame && frame->GetNetworkLED().IsBlinking();
    };
    const AppRunResult r = RunScenario([&](CQanvisApp& app) {
        OnUi(app, [&] { return app.m_pMainWnd->SendMessage(WM_COMMAND, CQanvisApp::ID_RECORD_NORMAL_AUDIO, 0); });
        recording = OnUi(app, [&] { return app.m_bRecording == TRUE; });
        statisticsWhile = OnUi(app, [&] { return statistics(app); });
        lampWhile = OnUi(app, [&] { return networkLamp(app); });
        // a grabber's end while the grabbing signal is still set changes nothing
        PostGrabberMessage(WM_GRABBER_TERMINATED, 1);
        stillRecording = OnUi(app, [&] { return true; }) && OnUi(app, [&] { return app.m_bRecording == TRUE; });
        title = OnUi(app, [&] { return U8(app.m_strRecordingTitle); });
        blocked = OnUi(app, [&] { return app.IsShutdownBlocked() == TRUE; });
        inhibitors = m_logind.Inhibitors().value_or(std::vector<std::string>{"no answer"});
        WaitForStreamSent();
        OnUi(app, [&] { return app.m_pMainWnd->SendMessage(WM_COMMAND, CQanvisApp::ID_RECORD_STOP, 0); });
        // the stop is posted to the frame: it has run once a later job runs
        stopped = OnUi(app, [&] { return true; }) && OnUi(app, [&] { return !app.m_bRecording; });
        statisticsAfter = OnUi(app, [&] { return statistics(app); });
        lampAfter = OnUi(app, [&] { return networkLamp(app); });
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(recording);
    EXPECT_TRUE(stillRecording);
    EXPECT_EQ(statisticsWhile, 1);
    EXPECT_EQ(statisticsAfter, 0);
    // the network lamp the recording lit goes dark with it
    EXPECT_TRUE(lampWhile);
    EXPECT_FALSE(lampAfter);
    EXPECT_TRUE(std::regex_match(title, std::regex("\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}"))) << title;
    EXPECT_TRUE(blocked);
    // the end of the session waits in the name of the channel recorded (its guide has no event now)
    EXPECT_EQ(BlockingLocks(inhibitors), RecordingLocks("Kanal Eins HD"));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(m_logind.Inhibitors(), std::vector<std::string>{});
    // the stream of the channel the receiver shows
    const std::vector<std::string> lines = StreamRequestLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "GET /1:0:19:2B66:3F3:1:C00000:0:0:0: HTTP/1.0");
    std::string base;
    for (const std::string& f : FilesIn(m_video))
        if (f.ends_with(".mpg")) base = f.substr(0, f.size() - 4);
    ASSERT_FALSE(base.empty()) << testing::PrintToString(FilesIn(m_video));
    // no request passed: no side file
    ExpectRecording(m_video, base, false);
}

// Neutrino: the PMT first, "0," without a blank, and AC3 grabbed when the command asks for it.
TEST_F(DirectRecordingTest, Ac3OnNeutrinoAsksForThePmtFirst)
{
    StartReceiver(ReceiverSim::Family::NeutrinoSD);
    m_sim->SetReply("/control/zapto?getallpids",
                    {200, "text/plain", "00256\n00257 Deutsch\n00258 Dolby Digital\n04096 pmt\n"});
    int command = 0;
    const AppRunResult r = RunScenario([&](CQanvisApp& app) {
        OnUi(app, [&] {
            app.m_bAC3 = TRUE;
            return app.m_pMainWnd->SendMessage(WM_COMMAND, CQanvisApp::ID_RECORD_AC3, 0);
        });
        command = OnUi(app, [&] { return app.m_bRecording == TRUE ? 1 : 0; });
        if (command) {
            WaitForStreamSent();
            OnUi(app, [&] { return app.StopRecording(); });
        }
    });
    ASSERT_TRUE(r.during);
    const std::vector<std::string> lines = StreamRequestLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "GET /0,0x1000,0x0100,0x0102 HTTP/1.0");
    EXPECT_EQ(command, 1);
    std::string mpg;
    for (const std::string& f : FilesIn(m_video))
        if (f.ends_with(".mpg")) mpg = m_video + "/" + f;
    ASSERT_FALSE(mpg.empty()) << testing::PrintToString(FilesIn(m_video));
    const std::string codecs = Codecs(mpg);
    EXPECT_NE(codecs.find("ac3"), std::string::npos) << codecs;
    EXPECT_TRUE(DecodesClean(mpg));
}

TEST_F(DirectRecordingTest, MaxFileSizeAndPreparingMarker)
{
    CQanvisApp app;
    struct {
        int noLimit, mb;
        ULONGLONG bytes;
    } const sizes[] = {{1, 2048, ~0ULL},
                       {1, -1, ~0ULL},
                       {0, 2048, 2147483648ULL},
                       {0, 4000, 4194304000ULL},
                       {0, -1, 4294967295ULL * 1048576ULL}};
    for (const auto& c : sizes) {
        app.m_StreamSettings.m_bNoFileSizeLimit = c.noLimit;
        app.m_StreamSettings.m_nMaxFileSize = c.mb;
        EXPECT_EQ(app.GetMaxRecordFileSize(), c.bytes) << c.noLimit << " " << c.mb;
    }
    // nothing recorded: no counts, no statistics
    EXPECT_EQ(app.GetVideoDataMB(), 0u);
    EXPECT_EQ(app.GetAudioDataMB(), 0u);
    EXPECT_EQ(app.GetStreamStatistics(), 0.0);
    {
        CRecordPreparingLocker preparing(&app);
        EXPECT_TRUE(app.m_bRecordingPreparing);
        EXPECT_TRUE(preparing.IsKindOf(RUNTIME_CLASS(CRecordPreparingLocker)));
    }
    EXPECT_FALSE(app.m_bRecordingPreparing);
    CRecordPreparingLocker none(nullptr);
    // without a frame nobody answers a hand-over: 0, never an error code read as success
    tagPIDINFO request{};
    EXPECT_EQ(app.PluginStartRecord(&request), 0);
    EXPECT_EQ(app.PluginStopRecord(&request, FALSE), 0);
}
