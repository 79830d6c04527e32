#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "AppRun.h"
#include "CoreTools.h"
#include "DbusMockLogind.h"
#include "DisplayItem.h"
#include "FrameRuntime.h"
#include "InstanceContainer.h"
#include "LogindMockSignals.h"
#include "MainFrame.h"
#include "NHttpReader.h"
#include "PoolThread.h"
#include "Profile.h"
#include "ReceiverSim.h"

using testing::Contains;
using testing::Not;

namespace {

class ReceiverSyncTest : public AppRunFixture {
protected:
    ReceiverSyncTest()
    {
        CNHttpReader::ResetAppQuit();
        CNHttpReader::Reset();
    }
    ~ReceiverSyncTest() override { CNHttpReader::Reset(); }

    // Receiver settings for 127.0.0.1:port in the store the program reads, and optionally the
    // application's own archive with a stored TV bouquet.
    void Seed(uint16_t port, int mode = 0, const CString& tvBouquet = CString())
    {
        SeedReceiver(port, mode);
        if (HasFatalFailure()) return;
        if (!tvBouquet.IsEmpty()) {
            CQanvisApp app;
            app.m_strTVBouquetID = tvBouquet;
            ASSERT_TRUE(app.SaveSettings());
        }
    }

    struct Seen {
        bool connected = false;
        int boxType = 0;
        std::string boxName, tvBouquet, tvChannel, tvChannelName;
        int tvBouquets = 0;
        int tvBouquetChannels = -1;  // channels of the current TV bouquet; -1: no such bouquet
        bool blockOnline = false, blockWoken = false;  // what the block for the plug-ins says
    };
    static std::string U8(const CString& s) { return TextConv::ToUtf8(static_cast<LPCTSTR>(s)); }
    static Seen Look(CQanvisApp& app)
    {
        Seen s;
        s.connected = app.m_bReceiverConnected;
        s.boxType = app.m_nBoxType;
        s.boxName = U8(app.m_strBoxTypeName);
        s.tvBouquet = U8(app.m_strTVBouquetID);
        s.tvChannel = U8(app.m_strTVChannelID);
        s.tvChannelName = U8(app.m_strTVChannelName);
        s.tvBouquets = static_cast<int>(app.m_TVBouquets.GetCount());
        if (CBouquet* b = app.m_TVBouquets.FindBouquet(app.m_strTVBouquetID))
            s.tvBouquetChannels = b->GetChannels() ? static_cast<int>(b->GetChannels()->GetCount()) : 0;
        const tagBASEPARAM* block = app.BuildBaseParam();
        s.blockOnline = block->bReceiverOnline != 0;
        s.blockWoken = block->bReceiverWakedUp != 0;
        return s;
    }
    // Runs the program, looks at its picture once the start-up wait is over, and quits.
    void FirstStart(ReceiverSim::Family family);
    AppRunResult RunAndLook(Seen& seen)
    {
        return RunAfterStartup([&](CQanvisApp& app) {
            seen = Look(app);
            app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        });
    }
};

// Answers every message box that opens: its text is noted, its check box ticked, OK pressed.
class BoxAnswerer {
public:
    BoxAnswerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* text = w->findChild<QLabel*>(QStringLiteral("messageText"));
                if (!w->isVisible() || !qobject_cast<QDialog*>(w) || !text || text->window() != w) continue;
                texts.push_back(text->text().toStdString());
                if (auto* check = w->findChild<QCheckBox*>(QStringLiteral("messageCheckBox"))) check->click();
                for (QPushButton* b : w->findChildren<QPushButton*>())
                    if (b->property("controlId").toUInt() == IDOK) b->click();
            }
        });
        m_timer.start(20);
    }
    std::vector<std::string> texts;

private:
    QTimer m_timer;
};

bool AnyRequest(const ReceiverSim& sim, const std::string& part)
{
    for (const std::string& r : sim.Requests())
        if (r.find(part) != std::string::npos) return true;
    return false;
}
}  // namespace

TEST_F(ReceiverSyncTest, TimeoutTable)
{
    CQanvisApp app;
    app.m_ReceiverSettings.SetReceiverAdress(u"203.0.113.7");
    const DWORD standard = app.GetReceiveDefaultTimeout(2);
    app.m_bRecording = TRUE;
    for (int type = 1; type <= 5; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(CNHttpReader::GetReceiverDefaultTimeout(static_cast<_ReceiverType>(type)), 10000u);
        EXPECT_EQ(app.GetReceiveDefaultTimeout(type), 45000u);
    }
    EXPECT_EQ(standard, 30000u);
    // Loopback is the PC itself: no remote factor.
    app.m_ReceiverSettings.SetReceiverAdress(u"127.0.0.1");
    EXPECT_EQ(app.GetReceiveDefaultTimeout(2), 15000u);
    app.m_bRecording = FALSE;
    EXPECT_EQ(app.GetReceiveDefaultTimeout(2), 10000u);
    const DWORD connect = app.GetConnectDefaultTimeout(2);
    EXPECT_GE(connect, app.m_ReceiverSettings.GetDefaultConnectionWaitTime());
    app.m_bRecordingPreparing = TRUE;
    EXPECT_EQ(app.GetConnectDefaultTimeout(2), connect * 3 / 2);
    app.m_ReceiverSettings.SetReceiverAdress(u"203.0.113.7");
    EXPECT_EQ(app.GetConnectDefaultTimeout(2), connect * 3 / 2 * 3);
}

// A Fortis group is chosen (each group has the satellite index as its ID) and one of its channels
// zapped, as the main window's list tells the host; after a restart the program reads that group
// again, not the first of the satellite.
TEST_F(ReceiverSyncTest, AChosenFortisGroupComesBackAfterARestart)
{
    ReceiverSim sim(ReceiverSim::Family::Fortis);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    Seed(sim.Port());
    BoxAnswerer boxes;
    const AppRunResult first = RunAfterStartup([&](CQanvisApp& app) {
        const HWND frame = app.m_pMainWnd->GetSafeHwnd();
        CCoreTools::MessageDisplayIten(frame, DISPLAY_ITEM_BOUQUET_ID, (3 + 1) << 1, u"1", TRUE);  // "Sim Regional"
        CCoreTools::MessageDisplayIten(frame, DISPLAY_ITEM_CHANNEL_ID, 0, u"131", TRUE);
        CCoreTools::MessageDisplayIten(frame, DISPLAY_ITEM_CHANNEL_NAME, 0, u"Seeblick Zwei", TRUE);
        CCoreTools::MessageDisplayIten(frame, DISPLAY_ITEM_SAT_INDEX, 0, u"1", TRUE);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(first.during);
    std::vector<std::string> read;  // the groups whose channels the program read
    std::string channel;
    const AppRunResult again = RunAfterStartup([&](CQanvisApp& app) {
        for (int i = 0; i < app.m_TVBouquets.GetCount(); ++i)
            if (CBouquet* b = app.m_TVBouquets.GetAt(i); b && b->GetChannels() && b->GetChannels()->GetCount() > 0)
                read.push_back(U8(b->GetName()));
        channel = U8(app.m_strTVChannelID);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(again.during);
    EXPECT_EQ(read, std::vector<std::string>{"Sim Regional"});
    EXPECT_EQ(channel, "131");
}

// Nothing stored: the program finds the receiver, names it and tunes the first usable channel.
void ReceiverSyncTest::FirstStart(ReceiverSim::Family family)
{
    ReceiverSim sim(family);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    Seed(sim.Port());
    CInstanceContainer* notices = CPoolThreadArray::GetInstanceContainer();
    const CString module = CCoreTools::GetModuleName(nullptr, TRUE);
    notices->Remove(module, 631);
    BoxAnswerer boxes;
    Seen seen;
    const AppRunResult r = RunAndLook(seen);
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    // Only a Neutrino SD receiver brings its notice, and a ticked box keeps it away from then on.
    const bool neutrinoSD = family == ReceiverSim::Family::NeutrinoSD;
    EXPECT_EQ(boxes.texts.size(), neutrinoSD ? 1u : 0u);
    if (neutrinoSD && !boxes.texts.empty()) {
        EXPECT_EQ(boxes.texts[0], TextConv::ToUtf8(static_cast<LPCTSTR>(CQanvisApp::LoadAppString(631))));
        EXPECT_TRUE(notices->Contains(module, 631));
    }
    notices->Remove(module, 631);
    EXPECT_THAT(r.steps, Contains("receiver connected"));
    EXPECT_THAT(r.steps, Contains("start-up wait"));
    EXPECT_TRUE(seen.connected);
    // The receiver answered awake: the plug-ins hear it is online and woken, as the program knows.
    EXPECT_TRUE(seen.blockOnline);
    EXPECT_TRUE(seen.blockWoken);
    EXPECT_NE(seen.boxType, 0);
    EXPECT_FALSE(seen.boxName.empty());
    EXPECT_GT(seen.tvBouquets, 0);
    EXPECT_FALSE(seen.tvBouquet.empty());
    EXPECT_FALSE(seen.tvChannel.empty());
    // The watchdog pauses of the bouquet load reached the window and their records were freed.
    EXPECT_EQ(CCoreTools::DisplayItemsOutstanding(), 0);
}

TEST_F(ReceiverSyncTest, FirstStartEnigma2) { FirstStart(ReceiverSim::Family::Enigma2); }
TEST_F(ReceiverSyncTest, FirstStartEnigma1) { FirstStart(ReceiverSim::Family::Enigma1); }
TEST_F(ReceiverSyncTest, FirstStartNeutrinoSD) { FirstStart(ReceiverSim::Family::NeutrinoSD); }
TEST_F(ReceiverSyncTest, FirstStartNeutrinoHD) { FirstStart(ReceiverSim::Family::NeutrinoHD); }
TEST_F(ReceiverSyncTest, FirstStartFortis) { FirstStart(ReceiverSim::Family::Fortis); }

TEST_F(ReceiverSyncTest, VanishedBouquetIsReplacedAndTheFirstChannelZapped)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    Seed(sim.Port(), 0, u"1:7:1:0:0:0:0:0:0:0:FROM BOUQUET \"gone.tv\" ORDER BY bouquet");
    Seen seen;
    const AppRunResult r = RunAndLook(seen);
    ASSERT_TRUE(r.during);
    EXPECT_THAT(r.steps, Contains("receiver synchronised"));
    EXPECT_EQ(seen.tvBouquet.find("gone.tv"), std::string::npos);
    EXPECT_FALSE(seen.tvBouquet.empty());
    EXPECT_TRUE(AnyRequest(sim, "/web/zap"));
}

TEST_F(ReceiverSyncTest, UnknownModeStopsAfterTheModeStep)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    Seed(sim.Port(), 2);
    Seen seen;
    const AppRunResult r = RunAndLook(seen);
    ASSERT_TRUE(r.during);
    EXPECT_THAT(r.steps, Contains("receiver connected"));
    EXPECT_THAT(r.steps, Contains("receiver not synchronised"));
}

// A closed port: the program starts offline.
TEST_F(ReceiverSyncTest, ClosedPortStaysOffline)
{
    uint16_t port = 0;
    {
        ReceiverSim probe(ReceiverSim::Family::Enigma2);
        ASSERT_TRUE(probe.Start());
        port = probe.Port();
    }
    Seed(port);
    Seen seen;
    const AppRunResult r = RunAndLook(seen);
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.steps, Not(Contains("receiver connected")));
    EXPECT_FALSE(seen.connected);
    EXPECT_EQ(seen.boxType, 0);
}

// A receiver that takes requests and never answers: while the start-up waits on it, work posted to
// the UI thread is still answered, and once the receiver is gone the program starts offline.
TEST_F(ReceiverSyncTest, StalledReceiverStaysOfflineWhilePostedWorkIsAnswered)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    ReceiverSim::Fault stall;
    stall.kind = ReceiverSim::FaultKind::Stall;
    sim.SetFault(stall);
    Seed(sim.Port());
    std::thread worker;
    bool stalled = false;
    std::vector<LRESULT> answers;
    std::vector<bool> startedMeanwhile;
    std::size_t requestsMeanwhile = 0;
    Seen seen;
    const AppRunResult r = RunAfterStartup(
        [&](CQanvisApp& app) {
            seen = Look(app);
            app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        },
        [&](CQanvisApp& app) {
            worker = std::thread([&] {
                // The UI thread now waits on a request that gets no answer.
                stalled = sim.WaitForRequests(1, std::chrono::seconds(15));
                if (stalled) {
                    for (int i = 0; i < 3; ++i) {
                        answers.push_back(app.RunOnUiThread([] { return LRESULT(1); }, 5000));
                        startedMeanwhile.push_back(app.m_bStartupFinished != FALSE);
                    }
                    requestsMeanwhile = sim.RequestCount();
                }
                // The receiver goes away; its stalled replies end at once.
                sim.Stop();
            });
        });
    if (worker.joinable()) worker.join();
    ASSERT_TRUE(stalled);
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    // Each hand-over was answered within its bound while the start-up still waited on the receiver.
    EXPECT_EQ(answers, (std::vector<LRESULT>{1, 1, 1}));
    EXPECT_EQ(startedMeanwhile, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(requestsMeanwhile, 1u);
    EXPECT_THAT(r.steps, Not(Contains("receiver connected")));
    EXPECT_FALSE(seen.connected);
    EXPECT_EQ(seen.boxType, 0);
}

TEST_F(ReceiverSyncTest, RadioCommandIsNeverEnabled)
{
    CQanvisApp app;
    struct Probe : CCmdUI {
        BOOL enabled = TRUE;
        void Enable(BOOL b) override { enabled = b; }
    } probe;
    app.OnUpdateRadioMode(&probe);
    EXPECT_FALSE(probe.enabled);
}

// A receiver whose firmware lacks queries the program can do without (the simulator answers them
// with 404, one after the other): it is still named, its bouquets and the channels of the current
// bouquet still arrive, and no box blames the address or the password.
namespace {
struct MissingQuery {
    ReceiverSim::Family family;
    std::string query;
};
void PrintTo(const MissingQuery& q, std::ostream* os) { *os << ReceiverSim::FamilyFolder(q.family) << " " << q.query; }
std::vector<MissingQuery> AllOptionalQueries()
{
    std::vector<MissingQuery> out;
    for (ReceiverSim::Family f : {ReceiverSim::Family::Enigma2, ReceiverSim::Family::Enigma1,
                                  ReceiverSim::Family::NeutrinoSD, ReceiverSim::Family::NeutrinoHD,
                                  ReceiverSim::Family::Fortis})
        for (const std::string& q : ReceiverSim::OptionalQueries(f)) out.push_back({f, q});
    return out;
}
class ReceiverWithoutQuery : public ReceiverSyncTest, public testing::WithParamInterface<MissingQuery> {};
}  // namespace

TEST_P(ReceiverWithoutQuery, StillListsItsBouquetsAndChannels)
{
    const MissingQuery& c = GetParam();
    ReceiverSim sim(c.family);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    sim.SetMissing({c.query});
    // The receiver shows radio: the program asks to switch it to TV.
    if (c.query == "/control/setmode") sim.SetReply("/control/getmode", {200, "text/plain", "radio\n"});
    Seed(sim.Port());
    CInstanceContainer* notices = CPoolThreadArray::GetInstanceContainer();
    const CString module = CCoreTools::GetModuleName(nullptr, TRUE);
    notices->Remove(module, 631);
    BoxAnswerer boxes;
    Seen seen;
    const AppRunResult r = RunAndLook(seen);
    notices->Remove(module, 631);
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    // The case means something: the program asked for what is missing.
    EXPECT_TRUE(AnyRequest(sim, "GET " + c.query)) << "never asked";
    EXPECT_THAT(r.steps, Contains("receiver connected"));
    EXPECT_TRUE(seen.connected);
    // The receiver answered awake: the plug-ins hear it is online and woken, as the program knows.
    EXPECT_TRUE(seen.blockOnline);
    EXPECT_TRUE(seen.blockWoken);
    EXPECT_NE(seen.boxType, 0);
    EXPECT_FALSE(seen.boxName.empty());
    EXPECT_GT(seen.tvBouquets, 0);
    EXPECT_FALSE(seen.tvBouquet.empty());
    EXPECT_GT(seen.tvBouquetChannels, 0);
    EXPECT_FALSE(seen.tvChannel.empty());
    // Only the Neutrino SD notice may come; nothing says the receiver was not found.
    EXPECT_EQ(boxes.texts.size(), c.family == ReceiverSim::Family::NeutrinoSD ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Optional, ReceiverWithoutQuery, testing::ValuesIn(AllOptionalQueries()),
                         [](const testing::TestParamInfo<MissingQuery>& info) {
                             std::string name = ReceiverSim::FamilyFolder(info.param.family);
                             name += "_" + info.param.query;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The analysis counts a receiver as known only with its clock: one whose time cannot be read is
// answered FALSE and the picture is emptied, as for one that does not answer at all.
TEST_F(ReceiverSyncTest, AnalysisWantsTheReceiverTime)
{
    ReceiverSim sim(ReceiverSim::Family::NeutrinoHD);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    Seed(sim.Port());
    struct Case {
        const char* what;
        bool timeAnswers;
        BOOL analysed = -1;
        Seen seen;
        double receiverTime = -1;
    } cases[] = {{"time answers", true}, {"time refused", false}};
    const AppRunResult r = RunAfterStartup([&](CQanvisApp& app) {
        for (Case& c : cases) {
            if (c.timeAnswers) sim.ClearReply("/control/gettime?rawtime");
            else sim.SetReply("/control/gettime?rawtime", {404, "text/plain", "not here"});
            CNHttpReader::ResetTimeCache();
            c.analysed = app.AnalyzeReceiverType();
            c.seen = Look(app);
            c.receiverTime = app.GetReceiverTime();
        }
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.analysed, c.timeAnswers ? TRUE : FALSE);
        EXPECT_EQ(c.seen.boxType, c.timeAnswers ? static_cast<int>(BoxTypeNeutrinoHD) : 0);
        EXPECT_EQ(c.seen.boxName.empty(), !c.timeAnswers);
        EXPECT_EQ(c.receiverTime > 0, c.timeAnswers);
    }
}

// One refused step of the synchronisation (the stored channel's zap, the sub-services, the current
// bouquet's channel list, the sound tracks) leaves the rest of it standing: the status bar names
// the receiver and the channel the receiver really took.
namespace {
const char* const kReceiverSyncStoredChannel = "1:0:19:2B66:3F3:1:C00000:0:0:0:";
const char* const kReceiverSyncFavourites =
    "1:7:1:0:0:0:0:0:0:0:FROM%20BOUQUET%20%22userbouquet.favourites.tv%22%20ORDER%20BY%20bouquet";
struct RefusedStep {
    const char* what;
    std::string refused;
    const char* channelShown;  // the channel the status bar and the application name
    bool notice;               // the status bar says another channel was taken
    int favouritesChannels;    // -1: any number above 0
};
void PrintTo(const RefusedStep& c, std::ostream* os) { *os << c.what; }
class ReceiverRefusingOneStep : public ReceiverSyncTest, public testing::WithParamInterface<RefusedStep> {};
}  // namespace

TEST_P(ReceiverRefusingOneStep, StillNamesReceiverAndChannel)
{
    const RefusedStep& c = GetParam();
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    sim.SetMissing({c.refused});
    SeedReceiver(sim.Port());
    {
        CQanvisApp stored;
        stored.m_strTVBouquetID = kReceiverSyncFavourites;
        stored.m_strTVChannelID = kReceiverSyncStoredChannel;
        stored.m_strTVChannelName = u"Kanal Eins HD";
        ASSERT_TRUE(stored.SaveSettings());
    }
    Seen seen;
    std::string receiverPane, channelPane, messagePane, notice;
    int bouquets = 0;
    const AppRunResult r = RunAfterStartup([&](CQanvisApp& app) {
        seen = Look(app);
        bouquets = static_cast<int>(app.m_TVBouquets.GetCount());
        if (auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd)) {
            receiverPane = U8(frame->GetStatusBar().GetPaneText(2));
            channelPane = U8(frame->GetStatusBar().GetPaneText(3));
            messagePane = U8(frame->GetStatusBar().GetPaneText(0));
        }
        notice = U8(app.m_strSyncNotice);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_TRUE(AnyRequest(sim, "GET " + c.refused)) << "never asked";
    ASSERT_FALSE(seen.boxName.empty());
    EXPECT_EQ(receiverPane, "Receiver: " + seen.boxName);
    EXPECT_EQ(channelPane, std::string("Actual: ") + c.channelShown);
    EXPECT_EQ(seen.tvChannelName, c.channelShown);
    EXPECT_EQ(seen.tvChannel == kReceiverSyncStoredChannel, !c.notice);
    EXPECT_EQ(notice.find(c.channelShown) != std::string::npos && notice.find("Kanal Eins HD") != std::string::npos,
              c.notice)
        << notice;
    if (c.notice) {
        EXPECT_EQ(messagePane, notice);
    }
    // The bouquets stay listed; only a refused list is empty.
    EXPECT_GT(bouquets, 1);
    if (c.favouritesChannels < 0) EXPECT_GT(seen.tvBouquetChannels, 0);
    else EXPECT_EQ(seen.tvBouquetChannels, c.favouritesChannels);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReceiverRefusingOneStep,
    testing::Values(
        RefusedStep{"StoredChannel", std::string("/web/zap?sRef=") + kReceiverSyncStoredChannel, "Kanal Zwei", true, -1},
        RefusedStep{"SubServices", "/web/subservices", "Kanal Eins HD", false, -1},
        RefusedStep{"BouquetList", std::string("/web/getservices?sRef=") + kReceiverSyncFavourites, "Kanal Eins HD",
                    false, 0},
        RefusedStep{"SoundTracks", "/web/getaudiotracks", "Kanal Eins HD", false, -1}),
    [](const testing::TestParamInfo<RefusedStep>& info) { return std::string(info.param.what); });

// Every zap refused at start (the stored channel and the substitute): the program claims what the
// receiver really plays, or no channel when the receiver cannot say, and tells the user; the live
// window then asks for no channel the receiver refused.
namespace {
struct AllZapsRefused {
    const char* what;
    bool currentAnswered;
    const char* channelPane;
    const char* tvChannel;
    const char* notice;
};
void PrintTo(const AllZapsRefused& c, std::ostream* os) { *os << c.what; }
class ReceiverRefusingEveryZap : public ReceiverSyncTest, public testing::WithParamInterface<AllZapsRefused> {};
}  // namespace

TEST_P(ReceiverRefusingEveryZap, ClaimsWhatTheReceiverPlays)
{
    const AllZapsRefused& c = GetParam();
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    std::vector<std::string> missing{"/web/zap"};
    if (!c.currentAnswered) missing.push_back("/web/getcurrent");
    sim.SetMissing(missing);
    SeedReceiver(sim.Port());
    {
        CQanvisApp stored;
        stored.m_strTVBouquetID = kReceiverSyncFavourites;
        stored.m_strTVChannelID = u"1:0:1:2B67:3F3:1:C00000:0:0:0:";
        stored.m_strTVChannelName = u"Kanal Zwei";
        ASSERT_TRUE(stored.SaveSettings());
    }
    Seen seen;
    std::string channelPane, messagePane;
    const AppRunResult r = RunAfterStartup([&](CQanvisApp& app) {
        seen = Look(app);
        if (auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd)) {
            channelPane = U8(frame->GetStatusBar().GetPaneText(3));
            messagePane = U8(frame->GetStatusBar().GetPaneText(0));
        }
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_TRUE(AnyRequest(sim, "GET /web/zap?sRef=1:0:1:2B67:3F3:1:C00000:0:0:0:")) << "the stored channel was not tried";
    EXPECT_EQ(channelPane, c.channelPane);
    EXPECT_EQ(seen.tvChannel, c.tvChannel);
    EXPECT_EQ(messagePane, c.notice);
}

INSTANTIATE_TEST_SUITE_P(
    Start, ReceiverRefusingEveryZap,
    testing::Values(AllZapsRefused{"ReceiverNamesItsService", true, "Actual: Kanal Eins HD",
                                   "1:0:19:2B66:3F3:1:C00000:0:0:0:",
                                   "The receiver refused the channel \"Kanal Zwei\": \"Kanal Eins HD\" plays on."},
                    AllZapsRefused{"ReceiverCannotSay", false, "Actual: unknown", "",
                                   "The receiver refused the channel \"Kanal Zwei\"."}),
    [](const testing::TestParamInfo<AllZapsRefused>& info) { return std::string(info.param.what); });

// A later synchronisation that finds the current channel refused takes another one and says so in
// the status bar's message pane, after the sound options' progress text: the sync display item,
// the receiver back online, the PC's resume.
namespace {
enum class LaterSync { DisplayItem, ReceiverBack, Resume };
class ReceiverSyncLater : public ReceiverSyncTest, public testing::WithParamInterface<LaterSync> {};

bool ReceiverSyncPumpUntil(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < until) {
        MSG msg{};
        CPoolThread::WaitPumpMessage(&msg, 10);
    }
    return done();
}
}  // namespace

TEST_P(ReceiverSyncLater, TellsThatAnotherChannelWasTaken)
{
    const LaterSync way = GetParam();
    std::unique_ptr<DbusMockLogind> logind;
    if (way == LaterSync::Resume) {
        logind = std::make_unique<DbusMockLogind>();
        ASSERT_TRUE(logind->ok());
    }
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    SeedReceiver(sim.Port());
    std::string refused, taken, notice, pane;
    bool back = false;
    const AppRunResult r = RunAfterStartup([&](CQanvisApp& app) {
        auto* frame = dynamic_cast<CQanvisFrameRuntime*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        refused = U8(app.m_strTVChannelName);
        sim.SetMissing({"/web/zap?sRef=" + U8(app.m_strTVChannelID)});
        const HWND hFrame = app.m_pMainWnd->GetSafeHwnd();
        switch (way) {
        case LaterSync::DisplayItem:
            CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_SYNC_RECEIVER, 1, nullptr, TRUE);
            back = true;
            break;
        case LaterSync::ReceiverBack:
            // a plug-in says it answers (again)
            CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_RECEIVER_ONLINE, 1, nullptr, TRUE);
            back = app.m_bReceiverConnected;
            break;
        case LaterSync::Resume:
            ASSERT_TRUE(LogindMock::EmitPrepareForSleep(true));
            ReceiverSyncPumpUntil([&] { return frame->IsSuspending() == TRUE; });
            ASSERT_TRUE(LogindMock::EmitPrepareForSleep(false));
            back = ReceiverSyncPumpUntil([&] { return !frame->IsSuspending() && !frame->IsWaitingForReceiver(); }) &&
                   app.m_bReceiverConnected;
            break;
        }
        taken = U8(app.m_strTVChannelName);
        notice = U8(app.m_strSyncNotice);
        pane = U8(frame->GetStatusBar().GetPaneText(0));
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    ASSERT_TRUE(back);
    ASSERT_FALSE(refused.empty());
    EXPECT_NE(taken, refused);
    EXPECT_NE(notice.find(refused), std::string::npos) << notice;
    EXPECT_NE(notice.find(taken), std::string::npos) << notice;
    EXPECT_EQ(pane, notice);
}

INSTANTIATE_TEST_SUITE_P(Ways, ReceiverSyncLater,
                         testing::Values(LaterSync::DisplayItem, LaterSync::ReceiverBack, LaterSync::Resume),
                         [](const testing::TestParamInfo<LaterSync>& info) {
                             switch (info.param) {
                             case LaterSync::DisplayItem: return std::string("DisplayItem");
                             case LaterSync::ReceiverBack: return std::string("ReceiverBack");
                             case LaterSync::Resume: return std::string("Resume");
                             }
                             return std::string("Unknown");
                         });
