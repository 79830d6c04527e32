// The receiver settings page holds an edit while the receiver goes away or the program quits, in
// the running program with the real settings plug-in (timers 50 times faster): the same address
// typed again is no new receiver, so a receiver that comes back keeps the user's bouquet and
// channel; a quit stores the page as it stands and reads no receiver lists again. A new address
// where nothing answers leaves the receiver clock's pane without a time.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QtWidgets/QApplication>

#include <csignal>
#include <fstream>
#include <sstream>

#include "BuildPlugins.h"
#include "FrameRun.h"
#include "MainFrame.h"
#include "NuvMultiView.h"
#include "PluginManager.h"
#include "ReceiverSettings.h"
#include "Trace.h"

namespace {
const char* const kBackSport = "1:7:1:0:0:0:0:0:0:0:FROM%20BOUQUET%20%22userbouquet.sport.tv%22%20ORDER%20BY%20bouquet";
const char* const kBackSportEins = "1:0:1:2BAC:3FA:1:C00000:0:0:0:";

std::string BackU8(const CString& s) { return TextConv::ToUtf8(static_cast<LPCTSTR>(s)); }
CString BackW(const char* s) { return CString(TextConv::FromUtf8(s).c_str()); }

// Answers every message box that opens with OK and notes its text.
class BackBoxAnswerer {
public:
    BackBoxAnswerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* text = w->findChild<QLabel*>(QStringLiteral("messageText"));
                if (!w->isVisible() || !qobject_cast<QDialog*>(w) || !text || text->window() != w) continue;
                texts.push_back(text->text().toStdString());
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

class ReceiverBackTest : public FrameRunFixture {
protected:
    void SetUp() override
    {
        std::filesystem::create_symlink(std::string(QANVIS_PLUGIN_DIR) + "/Tunaset.so", m_plugins + "/Tunaset.so");
        ASSERT_TRUE(m_sim.Start()) << m_sim.LastError();
        m_port = m_sim.Port();
        Seed(m_port);
        // The user chose the sport bouquet and its first channel.
        CQanvisApp stored;
        stored.m_strTVBouquetID = BackW(kBackSport);
        stored.m_strTVChannelID = BackW(kBackSportEins);
        stored.m_strTVChannelName = u"Sport Eins";
        ASSERT_TRUE(stored.SaveSettings());
    }

    // The settings page shown; a connection field of it typed again (the same text unless `text`).
    static QLineEdit* EditField(CQanvisApp& app, int nID, const char* text = nullptr)
    {
        CPluginManager& m = app.GetMainFrame()->GetPluginManager();
        app.m_pMainWnd->ShowWindow(SW_SHOWNORMAL);
        app.GetMainFrame()->GetMultiView()->SetActiveView(m.FindViewIndex(1040));
        QLineEdit* edit = nullptr;
        PumpUntil([&] {
            for (QWidget* w : app.m_pMainWnd->GetWidget()->findChildren<QLineEdit*>()) {
                CWnd* wnd = CWnd::FromWidget(w);
                if (wnd && wnd->GetDlgCtrlID() == nID && w->isVisible()) edit = qobject_cast<QLineEdit*>(w);
            }
            return edit != nullptr;
        });
        if (!edit) return nullptr;
        const QString again = text ? QString::fromUtf8(text) : edit->text();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, again);
        AfxPumpMessages(100);
        return edit;
    }

    ReceiverSim m_sim{ReceiverSim::Family::Enigma2};
    uint16_t m_port = 0;
};
}  // namespace

// The network drops while the page holds the receiver address typed again: the receiver goes
// offline, the page is saved on the way, and the receiver that comes back still has the user's
// bouquet and channel.
TEST_F(ReceiverBackTest, ADropWithTheAddressTypedAgainKeepsTheChosenBouquet)
{
    BackBoxAnswerer boxes;
    struct {
        bool startedWithChoice = false, edited = false, offline = false, back = false;
        std::string bouquetOffline, bouquet, channel;
    } seen;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        seen.startedWithChoice = BackU8(app.m_strTVBouquetID) == kBackSport;
        seen.bouquet = BackU8(app.m_strTVBouquetID) + " / " + BackU8(app.m_strTVChannelID);
        if (!seen.startedWithChoice) return app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0), void();
        seen.edited = EditField(app, 1000) != nullptr;
        PumpUntil([&] { return f->GetAliveTimerId() != static_cast<UINT_PTR>(-1) && app.m_bReceiverConnected; });
        m_sim.Stop();
        seen.offline = PumpUntil([&] { return !app.m_bReceiverConnected; }, 30000);
        AfxPumpMessages(300);
        seen.bouquetOffline = BackU8(app.m_strTVBouquetID);
        EXPECT_TRUE(m_sim.Start(m_port)) << m_sim.LastError();
        seen.back = PumpUntil(
            [&] { return app.m_bReceiverConnected && f->GetConnectionTimerId() == static_cast<UINT_PTR>(-1); }, 30000);
        AfxPumpMessages(500);
        seen.bouquet = BackU8(app.m_strTVBouquetID);
        seen.channel = BackU8(app.m_strTVChannelID);
        // The page still holds its edit: the end of the session stores it without asking.
        ::kill(::getpid(), SIGTERM);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_TRUE(seen.startedWithChoice) << seen.bouquet;
    ASSERT_TRUE(seen.edited);
    EXPECT_TRUE(seen.offline);
    EXPECT_EQ(seen.bouquetOffline, kBackSport) << "the offline receiver took the user's bouquet with it";
    EXPECT_TRUE(seen.back);
    EXPECT_EQ(seen.bouquet, kBackSport);
    EXPECT_EQ(seen.channel, kBackSportEins);
}

// SIGTERM while live TV runs and the page holds an edit (the address typed again and a new user):
// the page is stored as it stands, and the quit reads no receiver lists (no bouquet sync traced).
TEST_F(ReceiverBackTest, AQuitStoresThePageAndRunsNoSync)
{
    BackBoxAnswerer boxes;
    std::streamoff quitAt = -1;
    std::string logPath;
    bool edited = false;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        KernwerkSetTraceLevel(CTRACE_LEVEL_ALL);
        edited = EditField(app, 1000) != nullptr && EditField(app, 1002, "zuschauer") != nullptr;
        FakeLiveWindow(app);
        logPath = KernwerkGetLogFilePath();
        std::ifstream probe(logPath, std::ios::binary | std::ios::ate);
        quitAt = probe.tellg();
        ::kill(::getpid(), SIGTERM);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_TRUE(edited);
    ASSERT_GE(quitAt, 0);
    std::ifstream in(logPath, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string log = all.str();
    ASSERT_GE(log.size(), static_cast<size_t>(quitAt));
    const std::string quit = log.substr(static_cast<size_t>(quitAt));
    EXPECT_NE(quit.find("termination requested"), std::string::npos) << "the quit left no trace at all";
    for (const char* sync : {"CQanvisApp::SyncReceiver", "CQanvisApp::ReceiveBouquets", "can not find BouquetID"})
        EXPECT_EQ(quit.find(sync), std::string::npos) << sync;
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    CReceiverSettings settings;
    ASSERT_TRUE(settings.LoadSettings());
    EXPECT_EQ(BackU8(settings.GetUser()), "zuschauer");
    EXPECT_EQ(settings.GetHttpPort(), m_port);
}

// The address changed to one where no receiver answers and saved, with the receiver clock running:
// the clock stops with the receiver it learned its difference from, and its pane shows no time
// from then on instead of the last second standing.
TEST_F(ReceiverBackTest, ANewAddressWithoutReceiverLeavesTheClockPaneWithoutTime)
{
    std::filesystem::create_symlink(std::string(QANVIS_PLUGIN_DIR) + "/Extrano.so", m_plugins + "/Extrano.so");
    BackBoxAnswerer boxes;
    const std::string none = "--:--:--";
    struct {
        bool running = false, edited = false, offline = false, noTime = false;
        std::string shown, later;
    } seen;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        const auto pane = [f] { return BackU8(f->GetStatusBar().GetPaneText(8)); };
        std::string first;
        seen.running = PumpUntil([&] {
            if (first.empty() && pane() != none) first = pane();
            return !first.empty() && pane() != none && pane() != first;
        });
        seen.edited = EditField(app, 1000, "127.0.0.9") != nullptr;
        app.m_pMainWnd->SendMessage(WM_COMMAND, CQanvisApp::ID_FILE_SAVE, 0);
        seen.offline = !app.m_bReceiverConnected;
        seen.noTime = PumpUntil([&] { return pane() == none; }, 5000);
        seen.shown = pane();
        // Two seconds of a clock later: still no time.
        AfxPumpMessages(2200);
        seen.later = pane();
        ::kill(::getpid(), SIGTERM);
    });
    ASSERT_TRUE(r.during);
    ASSERT_TRUE(seen.running);
    ASSERT_TRUE(seen.edited);
    EXPECT_TRUE(seen.offline);
    EXPECT_FALSE(boxes.texts.empty()) << "the save did not say the receiver cannot be reached";
    EXPECT_TRUE(seen.noTime);
    EXPECT_EQ(seen.shown, none);
    EXPECT_EQ(seen.later, none);
}
