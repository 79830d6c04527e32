// Kamvat's panel on the test host: the connection archive (password protected on disk, a clear
// one from older writers still read, a failed save keeps what was typed), the port check, where
// the view goes for each activation and level notice, the monitor poll loop's timing, and the
// softcam page behind Basic authentication through the web engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "CoreComVariant.h"
#include "CoreTools.h"
#include "GuiTestEnv.h"
#include "LiveWindowNotice.h"
#include "MPCSFormPanel.h"
#include "MPCSMonitor.h"
#include "NuvPluginView.h"
#include "PluginTestHost.h"
#include "ProtectedText.h"
#include "ReceiverSim.h"
#include "RegFile.h"
#include "Resources.h"
#include "SettingsArchive.h"
#include "TestRegistry.h"
#include "WebEngineWait.h"
#include "Wnd.h"

namespace {

std::string U8(const CString& s) { return ToUtf8(s); }

using StateUI = CPluginCmdState;

// The stored bytes of the connection value.
std::string StoredBytes()
{
    CRegFile f;
    if (!f.Open(CMPCSFormPanel::szConnectionLocation, CRegFile::modeReadReg, nullptr)) return std::string();
    std::string bytes(static_cast<size_t>(f.GetLength()), '\0');
    f.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

bool HasUtf16(const std::string& bytes, const char* ascii)
{
    std::string w;
    for (const char* p = ascii; *p; ++p) w += std::string(1, *p) + '\0';
    return bytes.find(w) != std::string::npos;
}

class KamvatOnHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        SetUILanguageForTesting(1033);
        host.BaseParamTemplate().bReceiverOnline = TRUE;
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 700, 560), nullptr, 0));
    }
    void Load()
    {
        ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_MODULE, parent.GetSafeHwnd()), 0);
        panel = dynamic_cast<CMPCSFormPanel*>(host.GetPanelWnd(0));
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(panel->GetHtmlView(), nullptr);
        Level(SETBASEPARAM_LEVEL_ONLY);
    }
    void TearDown() override
    {
        host.ReleasePlugins();
        parent.DestroyWindow();
        SetUILanguageForTesting(0);
    }
    void Level(WORD level, const std::function<void(tagBASEPARAM&)>& edit = nullptr)
    {
        host.SendLevel(*panel, level, edit);
    }
    void Activate(BOOL on) { host.ActivateView(0, on); }
    QLineEdit* Field(UINT id) { return qobject_cast<QLineEdit*>(panel->GetDlgItem(static_cast<int>(id))->GetWidget()); }
    std::string Text(UINT id) { return Field(id)->text().toStdString(); }
    void Type(UINT id, const char* text)
    {
        Field(id)->setText(QString::fromUtf8(text));
        emit Field(id)->textEdited(Field(id)->text());
    }
    // The address the panel asked for last, and what the engine shows once that load has ended.
    std::string Url() { return U8(panel->GetHtmlView()->GetRequestedURL()); }
    std::string Shown() { return WebEngineShownAddress(panel->GetHtmlView()); }
    // A softcam server on 127.0.0.1 stored as the panel's connection; the panel is shown, so that
    // its view starts the engine.
    void ServeSoftcam(ReceiverSim& sim)
    {
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        sim.SetReply("/", ReceiverSim::Reply{200, "text/html; charset=UTF-8",
                                             "<html><head><title>OSCam</title></head><body><h2>Status</h2><p>2 clients</p></body></html>"});
        ASSERT_TRUE(ComvaraSaveSettingsArchive(CMPCSFormPanel::szConnectionLocation, u"test", [&](CArchive& ar) {
            CString pwd;
            ComvaraProtectText(u"monpass", pwd);
            ar << CString(u"127.0.0.1") << static_cast<int>(sim.Port()) << CString(u"monuser") << pwd;
        }));
        Load();
        parent.ShowWindow(SW_SHOW);
        host.GetControlWnd(0)->MoveWindow(0, 0, 700, 560);
    }
    int Enabled(UINT id)
    {
        StateUI ui;
        ui.m_nID = id;
        host.UpdateCommand(id, ui);
        return ui.enabled;
    }

    TestRegistry registry;
    CPluginTestHost host;
    CWnd parent;
    CMPCSFormPanel* panel = nullptr;
};

}  // namespace

TEST_F(KamvatOnHost, TheArchiveKeepsThePasswordProtected)
{
    Load();
    EXPECT_EQ(Text(IDC_KAMVAT_PORT), "0");  // nothing stored yet
    Type(IDC_KAMVAT_HOST, "127.0.0.1");
    Type(IDC_KAMVAT_PORT, "8888");
    Type(IDC_KAMVAT_USER, "monuser");
    Type(IDC_KAMVAT_PASSWORD, "monpass");
    EXPECT_TRUE(panel->IsContentChanged());
    EXPECT_TRUE(panel->SaveContent(TRUE));
    EXPECT_FALSE(panel->IsContentChanged());
    EXPECT_EQ(Url(), "http://127.0.0.1:8888");
    const std::string bytes = StoredBytes();
    EXPECT_TRUE(HasUtf16(bytes, "monuser") || bytes.find("monuser") != std::string::npos);
    EXPECT_FALSE(HasUtf16(bytes, "monpass") || bytes.find("monpass") != std::string::npos);

    // Unsaved edits go when the mark is reset; the stored values come back.
    Type(IDC_KAMVAT_HOST, "typed");
    panel->ResetContentChanged();
    EXPECT_EQ(Text(IDC_KAMVAT_HOST), "127.0.0.1");
    EXPECT_EQ(Text(IDC_KAMVAT_PASSWORD), "monpass");
}

TEST_F(KamvatOnHost, AClearPasswordFromAnOlderWriterIsReadAndStoredProtected)
{
    ASSERT_TRUE(ComvaraSaveSettingsArchive(CMPCSFormPanel::szConnectionLocation, u"test", [](CArchive& ar) {
        ar << CString(u"oscam.local") << 8888 << CString(u"monuser") << CString(u"clearpass");
    }));
    Load();
    EXPECT_EQ(Text(IDC_KAMVAT_HOST), "oscam.local");
    EXPECT_EQ(Text(IDC_KAMVAT_PORT), "8888");
    EXPECT_EQ(Text(IDC_KAMVAT_PASSWORD), "clearpass");
    EXPECT_TRUE(panel->SaveContent(TRUE));
    const std::string bytes = StoredBytes();
    EXPECT_FALSE(HasUtf16(bytes, "clearpass"));
}

TEST_F(KamvatOnHost, AFailedSaveKeepsWhatWasTypedAndAnswersFalse)
{
    Load();
    Type(IDC_KAMVAT_HOST, "10.0.0.1");
    Type(IDC_KAMVAT_PORT, "8888");
    CRegFile::MarkUnreadable(CMPCSFormPanel::szConnectionLocation);  // the store refuses the write
    EXPECT_FALSE(panel->SaveContent(TRUE));
    EXPECT_EQ(Text(IDC_KAMVAT_HOST), "10.0.0.1");
    EXPECT_EQ(Text(IDC_KAMVAT_PORT), "8888");
    EXPECT_TRUE(panel->IsContentChanged());
    EXPECT_EQ(Url().find("10.0.0.1"), std::string::npos);  // no navigation to what was not stored
}

// A refused port is told with the field check's message; a refused save leaves the page shown.
TEST_F(KamvatOnHost, ThePortIsChecked)
{
    Load();
    QString shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            for (QLabel* l : box->findChildren<QLabel*>()) shown += l->text();
            box->close();
        }
    });
    closer.start(50);
    const char* range = "Please enter an integer between 0 and 65535.";
    const char* integer = "Please enter an integer.";
    const std::pair<const char*, const char*> cases[] = {{"65535", ""}, {"0", ""},       {"65536", range},
                                                         {"-1", range}, {"8x", integer}, {"", integer}};
    for (const auto& [text, message] : cases) {
        shown.clear();
        Type(IDC_KAMVAT_PORT, text);
        EXPECT_EQ(panel->UpdateData(TRUE) != 0, !*message) << text;
        EXPECT_EQ(shown.toStdString(), message) << text;
    }

    ASSERT_TRUE(ComvaraSaveSettingsArchive(CMPCSFormPanel::szConnectionLocation, u"test", [](CArchive& ar) {
        ar << CString(u"127.0.0.1") << 8888 << CString(u"") << CString(u"");
    }));
    Level(SETBASEPARAM_LEVEL_RESET);
    panel->LoadContent();
    Activate(TRUE);
    const std::string page = Url();
    EXPECT_EQ(page, "http://127.0.0.1:8888");
    shown.clear();
    Type(IDC_KAMVAT_PORT, "70000");
    EXPECT_FALSE(panel->SaveContent(TRUE));
    closer.stop();
    EXPECT_EQ(shown.toStdString(), range);
    EXPECT_EQ(Url(), page);
    EXPECT_EQ(Text(IDC_KAMVAT_PORT), "70000");
}

// Where the view goes for each activation, level notice and start or stop of the live window, as
// the engine shows it, and when it is locked.
TEST_F(KamvatOnHost, ActivationLevelsAndTheLiveWindow)
{
    if (!CBGHtmlView::IsWebEngineAvailable()) GTEST_SKIP() << "built without the web engine";
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ServeSoftcam(sim);
    CBGHtmlView* view = panel->GetHtmlView();
    const std::string page = "http://127.0.0.1:" + std::to_string(sim.Port()) + "/";
    EXPECT_EQ(Enabled(ID_KAMVAT_PANEL), 1);
    Activate(TRUE);
    EXPECT_EQ(Shown(), page);
    EXPECT_EQ(U8(view->GetUser()), "monuser");
    EXPECT_EQ(U8(view->GetPWD()), "monpass");
    EXPECT_FALSE(view->IsNavigatingLocked());
    EXPECT_EQ(Enabled(ID_KAMVAT_PANEL), 0);
    EXPECT_EQ(Enabled(ID_KAMVAT_REFRESH), 1);
    SendLiveWindowState(host, 0, TRUE);
    EXPECT_TRUE(view->IsNavigatingLocked()) << "the live window runs";
    EXPECT_EQ(Enabled(ID_KAMVAT_REFRESH), 0);
    Level(SETBASEPARAM_LEVEL_RESET);
    EXPECT_EQ(Shown(), "about:blank") << "home, also while locked";
    SendLiveWindowState(host, 0, FALSE);
    EXPECT_FALSE(view->IsNavigatingLocked()) << "the live window is gone";
    Level(SETBASEPARAM_LEVEL_INITIALIZE, [](tagBASEPARAM& b) { b.bReceiverOnline = FALSE; });
    EXPECT_EQ(Shown(), page);  // the page is loaded while the receiver is offline, locked
    EXPECT_TRUE(view->IsNavigatingLocked());
    EXPECT_EQ(Enabled(ID_KAMVAT_REFRESH), 0);
    Level(SETBASEPARAM_LEVEL_RESET);
    EXPECT_EQ(Shown(), "about:blank");
    Level(SETBASEPARAM_LEVEL_RECORDING_PENDING, [](tagBASEPARAM& b) { b.bReceiverOnline = TRUE; });
    EXPECT_FALSE(view->IsNavigatingLocked());
    Level(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP);
    EXPECT_EQ(Shown(), page);
    EXPECT_FALSE(view->GetOffline());
    Level(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND);
    EXPECT_EQ(Shown(), "about:blank");
    EXPECT_TRUE(view->GetOffline());
    Level(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP);
    EXPECT_EQ(Shown(), page);
    Activate(FALSE);
    EXPECT_EQ(Shown(), "about:blank");
}

TEST_F(KamvatOnHost, TheSoftcamPageLoadsBehindBasicAuthentication)
{
    if (!CBGHtmlView::IsWebEngineAvailable()) GTEST_SKIP() << "built without the web engine";
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    sim.SetCredentials("monuser", "monpass");
    ServeSoftcam(sim);
    Activate(TRUE);
    ASSERT_TRUE(WebEnginePumpUntil([&] { return U8(panel->GetHtmlView()->GetLocationName()) == "OSCam"; }));
    bool authorised = false;
    for (const std::string& r : sim.Requests())
        if (ReceiverSim::HasBasicCredentials(r, "monuser", "monpass")) authorised = true;
    EXPECT_TRUE(authorised);
    EXPECT_EQ(U8(panel->GetHtmlView()->GetLocationURL()).find("monpass"), std::string::npos);
    AfxPumpMessages(500);
    SaveScreenshot(host.GetControlWnd(0)->GetWidget(), "Kamvat_Panel");
    Activate(FALSE);
    sim.Stop();
}

// ---- the poll loop ----

namespace {
// The loop is the panel's; nothing in the plug-in starts it, so the test does.
class PollPanel : public CMPCSFormPanel {
public:
    PollPanel() : CMPCSFormPanel(nullptr) {}
    void Start(CMPCSMonitor* monitor)
    {
        m_pMonitor = monitor;
        m_ReadThread.StartThread(TRUE);
    }
    BOOL Stop() { return m_ReadThread.StopThread(TRUE); }
    HSIGNAL StopSignal() const { return m_ReadThread.GetSignalStop(); }
    BOOL HasMonitor() const { return m_pMonitor != nullptr; }
};
}  // namespace

TEST_F(KamvatOnHost, ThePollLoopsFirstPassComesAfterAboutATenthOfASecond)
{
    // A UDP responder that only notes when "status" arrives.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);

    PollPanel poll;
    ASSERT_TRUE(poll.CreateEx(0, nullptr, nullptr, WS_CHILD, CRect(0, 0, 10, 10), &parent, 1209));
    auto* monitor = new CMPCSMonitor(u"127.0.0.1", ntohs(sa.sin_port), u"monuser", u"monpass", poll.StopSignal(),
                                     poll.GetSafeHwnd());
    const auto t0 = std::chrono::steady_clock::now();
    poll.Start(monitor);
    ASSERT_TRUE(monitor->csmon_connect());
    // The first pass waits its tenth of a second; the bound on the wait for it only catches a loop
    // that never polls (a busy machine may delay it by seconds).
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    const auto first = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(first, std::chrono::milliseconds(100));
    // Stopped while the pass waits for an answer: it ends (within the pass's receive wait).
    EXPECT_TRUE(poll.Stop());
    EXPECT_FALSE(poll.HasMonitor());
    poll.DestroyWindow();
    ::close(fd);
}
