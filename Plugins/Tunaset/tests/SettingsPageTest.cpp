// Tunaset's settings page on the test host against the receiver simulator: which saves reset the
// plug-ins and which only detect the receiver again, what a failed detection or a failed write
// answers, the ports the detected type brings, the range checks, the Neutrino hint, the guard
// against a save inside a save, the autostart entry (validated by desktop-file-validate, and seen
// by a user without root rights), the MAC address and host list from a neighbour table, and the
// host list's popup worked by keys.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Convert.h"
#include "CoreTools.h"
#include "DialogAnswers.h"
#include "GuiTestEnv.h"
#include "InstanceContainer.h"
#include "CBGMaskEdit.h"
#include "CBGPopupWindow.h"
#include "MacAddress.h"
#include "NHttpReader.h"
#include "NuvFormViewSettings.h"
#include "NuvPanelExecute.h"
#include "OtherUser.h"
#include "PluginTestHost.h"
#include "RealDisplay.h"
#include "ReceiverSettings.h"
#include "ReceiverSim.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "TestStoreLock.h"
#include "Wnd.h"

namespace fs = std::filesystem;

namespace {

std::string S(const CString& s) { return QString::fromUtf16(s.GetString(), s.GetLength()).toStdString(); }

// Answers every message box that opens while it lives: remembers its text, ticks its check box
// when asked, and presses its first button.
class BoxAnswerer {
public:
    BoxAnswerer()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Answer(); });
        m_timer.start();
    }
    std::vector<std::string> texts;
    bool tick = false;

private:
    void Answer()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            auto* text = top->findChild<QLabel*>(QStringLiteral("messageText"));
            if (!text) continue;
            texts.push_back(text->text().toStdString());
            if (auto* check = top->findChild<QCheckBox*>(QStringLiteral("messageCheckBox")))
                if (tick && !check->isChecked()) check->click();
            QWidget* band = top->findChild<QWidget*>(QStringLiteral("messageButtons"));
            auto* button = band ? band->findChild<QPushButton*>() : nullptr;
            if (button) button->click();
            return;
        }
    }
    QTimer m_timer;
};

class SettingsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        SetUILanguageForTesting(1033);
        // The run as nobody uses the folder of the test that started it.
        m_ownXdg = std::getenv("TUNASET_EXPECT_AUTOSTART") == nullptr;
        m_xdg = m_ownXdg ? fs::temp_directory_path() / ("tunaset-xdg-" + std::to_string(getpid()))
                         : fs::path(std::getenv("XDG_CONFIG_DIRS"));
        fs::create_directories(m_xdg);
        setenv("XDG_CONFIG_DIRS", m_xdg.c_str(), 1);
        CNHttpReader::Reset();
    }
    void TearDown() override
    {
        {
            BoxAnswerer boxes;  // a page still changed saves on release
            host.ReleasePlugins();
        }
        parent.DestroyWindow();
        if (sim) sim->Stop();
        CNHttpReader::Reset();
        CRemoteMacFinder::SetNeighbourTablePath(nullptr);
        CPoolThreadArray::GetInstanceContainer()->RemoveAll();
        std::error_code ec;
        if (m_ownXdg) {
            fs::remove_all(m_xdg, ec);
            unsetenv("XDG_CONFIG_DIRS");
        }
        SetUILanguageForTesting(0);
    }

    // Stored settings that name the simulator, which the host has detected.
    void StartReceiver(ReceiverSim::Family family, int streamingPort = 1234)
    {
        // A run as another user may be given copies of what it cannot reach in the build.
        const char* fixtures = std::getenv("TUNASET_SIM_FIXTURES");
        sim = std::make_unique<ReceiverSim>(family, fixtures ? fixtures : ReceiverSim::DefaultFixtureRoot());
        ASSERT_TRUE(sim->Start()) << sim->LastError();
        ASSERT_TRUE(host.ConnectReceiver(sim->Port()));
        CReceiverSettings s;
        s.SetReceiverAdress(u"127.0.0.1");
        s.SetDBoxIP(0x7F000001);
        s.SetHttpPort(sim->Port());
        s.SetStreamingPort(streamingPort);
        ASSERT_TRUE(s.SaveSettings());
    }
    void ShowPage()
    {
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 700), nullptr, 0));
        const char* module = std::getenv("TUNASET_PLUGIN_MODULE");
        ASSERT_EQ(
            host.AddPlugin(module ? CString(TextConv::FromUtf8(module).c_str()) : CString(u"" QANVIS_PLUGIN_MODULE),
                           parent.GetSafeHwnd()),
            0);
        page = dynamic_cast<CNuvFormViewSettings*>(host.GetPanelWnd(0));
        ASSERT_NE(page, nullptr);
        host.ClearRequests();
    }
    QWidget* Control(int id)
    {
        CWnd* w = page->GetDlgItem(id);
        return w ? w->GetWidget() : nullptr;
    }
    // What the user types: the edit's change reaches the page.
    void Type(int id, const char* text) { qobject_cast<QLineEdit*>(Control(id))->setText(QString::fromUtf8(text)); }
    bool Requested(const std::string& part)
    {
        for (const PluginHostRequest& r : host.GetRequests())
            if (S(r.strText).find(part) != std::string::npos) return true;
        return false;
    }
    // A neighbour table of three complete entries and an incomplete one.
    void UseNeighbourTable()
    {
        const fs::path table = m_xdg / "arp";
        {
            std::ofstream f(table);
            f << "IP address       HW type     Flags       HW address            Mask     Device\n"
                 "192.168.0.20     0x1         0x2         00:11:22:33:44:55     *        eth0\n"
                 "127.0.0.1        0x1         0x2         0a:0b:0c:0d:0e:0f     *        lo\n"
                 "192.168.0.9      0x1         0x0         00:00:00:00:00:00     *        eth0\n"
                 "192.168.0.3      0x1         0x2         00:aa:bb:cc:dd:ee     *        eth0\n";
        }
        CRemoteMacFinder::SetNeighbourTablePath(table.c_str());
    }
    static CReceiverSettings Stored()
    {
        CReceiverSettings s;
        EXPECT_TRUE(s.LoadSettings());
        return s;
    }

    TestRegistry registry;
    fs::path m_xdg;
    bool m_ownXdg = true;
    std::unique_ptr<ReceiverSim> sim;
    CPluginTestHost host;
    CWnd parent;
    CNuvFormViewSettings* page = nullptr;
};

}  // namespace

// A save that leaves the connection as stored is the same receiver: it is detected again, the
// plug-ins take the new values, and the host is asked for no reset and no new receiver (which
// would drop its bouquet and channel and zap the receiver).
namespace {
struct SameReceiverCase {
    const char* name;
    int id;
    const char* typed;
    const char* typedFirst = nullptr;  // an edit taken back
};
class SameReceiverSaved : public SettingsPage, public ::testing::WithParamInterface<SameReceiverCase> {};
}  // namespace

TEST_P(SameReceiverSaved, ReloadsNoReceiver)
{
    const SameReceiverCase c = GetParam();
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();
    if (c.typedFirst) Type(c.id, c.typedFirst);
    Type(c.id, c.typed);
    EXPECT_TRUE(page->IsContentChanged());
    BoxAnswerer boxes;
    EXPECT_TRUE(page->SaveContent(TRUE));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(Requested("PluginReloadParams(16"));
    EXPECT_FALSE(Requested("PluginReloadParams(32"));
    EXPECT_TRUE(Requested("PluginReloadParams(1,"));
    const CReceiverSettings stored = Stored();
    if (c.id == 1210) {
        EXPECT_EQ(stored.GetMinEPG(), 60);
    }
    if (c.id == 1211) {
        EXPECT_EQ(stored.GetEPGRange(), 3);
    }
    EXPECT_EQ(stored.GetDBoxIP(), 0x7F000001u);
    EXPECT_FALSE(page->IsContentChanged());
    EXPECT_FALSE(page->IsAnyMarkSet());
}

INSTANTIATE_TEST_SUITE_P(Changes, SameReceiverSaved,
                         ::testing::Values(SameReceiverCase{"MinimumEPG", 1210, "60"},
                                           SameReceiverCase{"DisplayInDays", 1211, "3"},
                                           SameReceiverCase{"AddressTypedBack", 1000, "127.0.0.1", "127.0.0.2"}),
                         [](const ::testing::TestParamInfo<SameReceiverCase>& info) {
                             return std::string(info.param.name);
                         });

// At the end of a session a receiver name may not resolve (the network goes down first): the
// number stored with it stays, as the plug-ins connect by it at the next start.
namespace {
class UnresolvedAddressAtQuit : public SettingsPage, public ::testing::WithParamInterface<const char*> {};
}  // namespace

TEST_P(UnresolvedAddressAtQuit, KeepsTheStoredNumber)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    {
        CReceiverSettings s = Stored();
        s.SetReceiverAdress(u"300.0.0.1");  // a text that does not resolve, with no name service asked
        ASSERT_TRUE(s.SaveSettings());
    }
    ShowPage();
    Type(1211, "3");
    if (*GetParam()) Type(1000, GetParam());
    CNHttpReader::SetAppQuit();
    const BOOL saved = page->SaveContent(FALSE);
    CNHttpReader::ResetAppQuit();
    EXPECT_TRUE(saved);
    const CReceiverSettings stored = Stored();
    EXPECT_EQ(stored.GetDBoxIP(), 0x7F000001u);
    EXPECT_EQ(stored.GetEPGRange(), 3);
    EXPECT_EQ(S(stored.GetReceiverAddress()), *GetParam() ? GetParam() : "300.0.0.1");
}

INSTANTIATE_TEST_SUITE_P(Address, UnresolvedAddressAtQuit, ::testing::Values("", "300.0.0.2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "Changed" : "Unchanged");
                         });

TEST_F(SettingsPage, OnlyTheUserNamesCaseChangedRunsTheImportantBranch)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();
    Type(1002, "Root");
    BoxAnswerer boxes;
    EXPECT_TRUE(page->SaveContent(TRUE));
    EXPECT_TRUE(Requested("PluginReloadParams(16"));
    EXPECT_TRUE(Requested("PluginReloadParams(1,"));
    EXPECT_TRUE(Requested("PluginReloadParams(32"));
    EXPECT_EQ(S(Stored().GetUser()), "Root");
    EXPECT_FALSE(page->IsAnyMarkSet());
}

TEST_F(SettingsPage, AnUnreachableReceiverWithoutTypeStoresNothing)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();
    sim->Stop();
    CNHttpReader::Reset();  // no type detected so far
    Type(1001, "1");        // nothing listens there
    BoxAnswerer boxes;
    EXPECT_FALSE(page->SaveContent(TRUE));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("can't connect"), std::string::npos);
    EXPECT_EQ(Stored().GetHttpPort(), sim->Port());
    EXPECT_TRUE(page->IsAnyMarkSet());
}

TEST_F(SettingsPage, AnUnreachableNewAddressWithAnEarlierTypeIsStoredThenReported)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();
    sim->Stop();  // the type detected earlier stays in force
    Type(1001, "1");
    BoxAnswerer boxes;
    EXPECT_FALSE(page->SaveContent(TRUE));
    EXPECT_EQ(Stored().GetHttpPort(), 1);
    EXPECT_EQ(boxes.texts.size(), 1u);  // the late failure's message
}

// A save while the receiver's web interface holds every request: the detection asks the family's
// own two probes (a box slow to answer the first may answer the second) and none of the other
// families', the user is told once, the value is stored and the page is no longer unsaved.
TEST_F(SettingsPage, ASaveWhileTheReceiverIsSilentWaitsOnceTellsOnceAndIsSaved)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();
    Type(1211, "3");
    ASSERT_TRUE(page->IsContentChanged());
    sim->SetFault({ReceiverSim::FaultKind::Stall, "", 0});
    sim->ClearRequests();
    BoxAnswerer boxes;
    EXPECT_FALSE(page->SaveContent(TRUE));
    EXPECT_EQ(sim->RequestCount(), 2u);
    for (const std::string& request : sim->Requests()) EXPECT_NE(request.find(" /web/"), std::string::npos) << request;
    EXPECT_EQ(boxes.texts.size(), 1u);
    for (const std::string& text : boxes.texts) EXPECT_NE(text.find("can't connect"), std::string::npos);
    EXPECT_EQ(Stored().GetEPGRange(), 3);
    EXPECT_FALSE(page->IsContentChanged());
    sim->ClearFault();
}

// A box whose own firmware probe is answered once after the receive time-out, everything else at
// once, is found at a save: the value is stored and nobody is told that it cannot be reached. A box
// that leaves that probe unanswered is asked it twice (Enigma 1 its second probe as well), no later
// family's probe, and is told once; the value is stored all the same.
namespace {
struct OwnProbeCase {
    const char* name;
    ReceiverSim::Family family;
    _ReceiverType type;
    const char* probe;                // routing form
    std::vector<std::string> silent;  // the paths asked at a save while the probe goes unanswered
};
class OwnProbeAtASave : public SettingsPage, public ::testing::WithParamInterface<OwnProbeCase> {
protected:
    std::vector<std::string> Paths() const
    {
        std::vector<std::string> paths;
        for (const std::string& request : sim->Requests()) {
            const size_t from = request.find(" /") + 2;
            paths.push_back(request.substr(from, request.find(' ', from) - from));
        }
        return paths;
    }
};
}  // namespace

TEST_P(OwnProbeAtASave, AnsweredLateIsFoundLeftUnansweredIsToldOnce)
{
    const OwnProbeCase c = GetParam();
    StartReceiver(c.family);
    ShowPage();
    _ReceiverType type = BoxTypeUnknown;
    ASSERT_TRUE(CNHttpReader::GetBoxType(type));
    ASSERT_EQ(type, c.type);
    {
        SCOPED_TRACE("answered late");
        Type(1211, "3");
        // Held well past the receive time-out: only the probe asked once more can find the box.
        sim->SetFault({ReceiverSim::FaultKind::Delay, c.probe, 1, 2 * CNHttpReader::GetReceiverDefaultTimeout(c.type)});
        BoxAnswerer boxes;
        boxes.tick = true;  // the Neutrino hint
        EXPECT_TRUE(page->SaveContent(TRUE));
        for (const std::string& text : boxes.texts) EXPECT_EQ(text.find("can't connect"), std::string::npos) << text;
        EXPECT_TRUE(CNHttpReader::GetBoxType(type));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(Stored().GetEPGRange(), 3);
        EXPECT_FALSE(page->IsContentChanged());
    }
    {
        SCOPED_TRACE("left unanswered");
        Type(1211, "5");
        sim->SetFault({ReceiverSim::FaultKind::Stall, c.probe, 0});
        sim->ClearRequests();
        BoxAnswerer boxes;
        EXPECT_FALSE(page->SaveContent(TRUE));
        EXPECT_EQ(Paths(), c.silent);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find("can't connect"), std::string::npos);
        EXPECT_EQ(Stored().GetEPGRange(), 5);
        EXPECT_FALSE(page->IsContentChanged());
        sim->ClearFault();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, OwnProbeAtASave,
    ::testing::Values(OwnProbeCase{"NeutrinoHD",
                                   ReceiverSim::Family::NeutrinoHD,
                                   BoxTypeNeutrinoHD,
                                   "/control/info?version",
                                   {"web/about", "web/getcurrent", "control/info?version", "control/info?version"}},
                      OwnProbeCase{"Neutrino",
                                   ReceiverSim::Family::NeutrinoSD,
                                   BoxTypeNeutrino,
                                   "/control/info?version",
                                   {"web/about", "web/getcurrent", "control/info?version", "control/info?version"}},
                      OwnProbeCase{"Fortis",
                                   ReceiverSim::Family::Fortis,
                                   BoxTypeFortis,
                                   "/frql?cmd=check_pin",
                                   {"web/about", "web/getcurrent", "control/info?version", "control/info?version",
                                    "frql?cmd=check_pin", "frql?cmd=check_pin"}},
                      OwnProbeCase{
                          "Enigma1",
                          ReceiverSim::Family::Enigma1,
                          BoxTypeDreamE1,
                          "/cgi-bin/streaminfo",
                          {"web/about", "web/getcurrent", "control/info?version", "control/info?version",
                           "frql?cmd=check_pin", "cgi-bin/streaminfo", "cgi-bin/streaminfo", "control/info?settings"}}),
    [](const ::testing::TestParamInfo<OwnProbeCase>& info) { return std::string(info.param.name); });

namespace {
struct PortCase {
    ReceiverSim::Family family;
    int stored;         // streaming port stored before
    const char* typed;  // streaming port the user typed, or null
    int expected;
};
class StreamingPortOfType : public SettingsPage, public ::testing::WithParamInterface<PortCase> {};
}  // namespace

// A family's default follows the detected type; a port the user typed, now or before, stays.
TEST_P(StreamingPortOfType, FollowsTheDetectedTypeUnlessTheUserChoseOne)
{
    const PortCase c = GetParam();
    StartReceiver(c.family, c.stored);
    ShowPage();
    if (c.typed) Type(1023, c.typed);
    else Type(1210, "61");
    BoxAnswerer boxes;
    boxes.tick = true;  // the Neutrino hint
    EXPECT_TRUE(page->SaveContent(FALSE));
    EXPECT_EQ(Stored().GetStreamingPort(), c.expected);
}

std::string PortCaseName(const ::testing::TestParamInfo<PortCase>& info)
{
    std::string name;
    for (const char* p = ReceiverSim::FamilyFolder(info.param.family); *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name + "_" + std::to_string(info.param.stored) + (info.param.typed ? "_Typed" : "_Untouched");
}

INSTANTIATE_TEST_SUITE_P(Types, StreamingPortOfType,
                         ::testing::Values(PortCase{ReceiverSim::Family::Enigma2, 31339, nullptr, 8001},
                                           PortCase{ReceiverSim::Family::Enigma2, 1234, nullptr, 1234},
                                           PortCase{ReceiverSim::Family::Enigma2, 1234, "9999", 9999},
                                           PortCase{ReceiverSim::Family::Enigma1, 8001, nullptr, 31339},
                                           PortCase{ReceiverSim::Family::NeutrinoHD, 8001, nullptr, 31339},
                                           PortCase{ReceiverSim::Family::NeutrinoSD, 8001, nullptr, 31339},
                                           PortCase{ReceiverSim::Family::NeutrinoSD, 1234, nullptr, 1234},
                                           PortCase{ReceiverSim::Family::Fortis, 1234, nullptr, 1234}),
                         PortCaseName);

// The host asks every plug-in to save at the end of a session and when the receiver is lost. A
// page that holds nothing new answers without a request: no box blames the address or the
// password, and what is stored (a port the user chose in an earlier run) stays as it is.
namespace {
class UnchangedPageSavedByTheHost : public SettingsPage, public ::testing::WithParamInterface<bool> {};
}  // namespace

TEST_P(UnchangedPageSavedByTheHost, TouchesNothing)
{
    const bool receiverGone = GetParam();
    StartReceiver(ReceiverSim::Family::Enigma2, 8123);
    ShowPage();
    EXPECT_FALSE(page->IsContentChanged());
    if (receiverGone) sim->Stop();
    sim->ClearRequests();
    BoxAnswerer boxes;
    SAFEARRAY* params = nullptr;
    ASSERT_TRUE(NuvPanel::AppendInt(&params, 0));
    EXPECT_TRUE(host.Execute(0, SaveContent, &params));
    CCoreTools::DestroySafeArray(&params);
    EXPECT_EQ(sim->RequestCount(), 0u);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(Stored().GetStreamingPort(), 8123);
}

INSTANTIATE_TEST_SUITE_P(Receiver, UnchangedPageSavedByTheHost, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Gone" : "There");
                         });

TEST_F(SettingsPage, RangeChecksOfThePorts)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();
    struct Case {
        int control;
        const char* text;
        bool udp;
        bool accepted;
    } cases[] = {
        {1004, "0", false, true},   // telnet port 0 without UDP
        {1004, "0", true, false},   // ... and with it
        {1001, "0", false, true},   // web-interface port 0
        {1023, "0", false, false},  // streaming port 0
        {1211, "8", false, false},  // EPG range in days
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.control) + " = " + c.text + (c.udp ? " (UDP)" : ""));
        CReceiverSettings s = Stored();
        s.SetUDP(c.udp);
        ASSERT_TRUE(s.SaveSettings());
        page->ResetContentChanged();
        Type(c.control, c.text);
        BoxAnswerer boxes;
        EXPECT_EQ(page->UpdateData(TRUE) != FALSE, c.accepted);
        EXPECT_EQ(boxes.texts.size(), c.accepted ? 0u : 1u);
    }
}

TEST_F(SettingsPage, ANeutrinoHintComesAfterEverySaveUntilTicked)
{
    StartReceiver(ReceiverSim::Family::NeutrinoSD);
    ShowPage();
    BoxAnswerer boxes;
    for (int i = 0; i < 2; ++i) {
        Type(1210, i ? "70" : "71");
        EXPECT_TRUE(page->SaveContent(TRUE));
    }
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_NE(boxes.texts[0].find("SPTS"), std::string::npos);
    boxes.tick = true;
    Type(1210, "72");
    EXPECT_TRUE(page->SaveContent(TRUE));
    Type(1210, "73");
    EXPECT_TRUE(page->SaveContent(TRUE));
    EXPECT_EQ(boxes.texts.size(), 3u);
}

TEST_F(SettingsPage, ASaveWhileASaveRunsDoesNothing)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    sim->SetHandler([](const std::string&) -> std::optional<ReceiverSim::Reply> {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return std::nullopt;
    });
    ShowPage();
    Type(1210, "65");
    int nested = -1;
    bool guardHeld = false;
    size_t requestsBefore = 0, requestsAfter = 0;
    QTimer::singleShot(50, [&] {
        guardHeld = page->IsLoadGuardHeld();
        requestsBefore = host.GetRequests().size();
        nested = page->SaveContent(TRUE);
        requestsAfter = host.GetRequests().size();
    });
    EXPECT_TRUE(page->SaveContent(TRUE));
    EXPECT_TRUE(guardHeld);
    EXPECT_EQ(nested, TRUE);
    EXPECT_LE(requestsAfter - requestsBefore, 2u);  // at most the network LED on and off
}

TEST_F(SettingsPage, AFailedWriteAnswersFalseAndKeepsTheChange)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();
    Type(1210, "66");
    Type(1023, "5555");
    BoxAnswerer boxes;
    bool result = true;
    {
        RegistryStoreReset();
        TestStoreLock lock(registry.path().string(), TestStoreLock::Exclusive);
        ASSERT_TRUE(lock.Holding());
        result = page->SaveContent(TRUE);
    }
    RegistryStoreReset();
    EXPECT_FALSE(result);
    EXPECT_TRUE(page->IsContentChanged());
    EXPECT_TRUE(page->IsPortsMarkSet());
    EXPECT_FALSE(Requested("PluginReloadParams(32"));
    EXPECT_EQ(Stored().GetMinEPG(), 50);
}

TEST_F(SettingsPage, TheProtocolChoiceSetsThePortWithoutThePortsMark)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();
    auto* combo = qobject_cast<QComboBox*>(Control(1127));
    ASSERT_NE(combo, nullptr);
    for (int index : {1, 0}) {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        EXPECT_EQ(qobject_cast<QLineEdit*>(Control(1001))->text(), index ? "443" : "80");
        EXPECT_FALSE(page->IsPortsMarkSet());
        EXPECT_TRUE(page->IsContentChanged());
    }
}

TEST_F(SettingsPage, ThePanelCommandWaitsWhileTheReceiverBootsOrThePageIsActive)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();
    struct StateUI : CCmdUI {
        int enabled = -1;
        void Enable(BOOL on) override { enabled = on ? 1 : 0; }
    };
    StateUI ui;
    ASSERT_EQ(host.UpdateCommand(1040, ui), 0);
    EXPECT_EQ(ui.enabled, 1);
    host.BaseParamTemplate().bReceiverBooting = TRUE;
    host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
    StateUI booting;
    host.UpdateCommand(1040, booting);
    EXPECT_EQ(booting.enabled, 0);
}

TEST_F(SettingsPage, TheSliderLabelShowsTheNewValue)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();
    auto* slider = qobject_cast<QSlider*>(Control(1236));
    ASSERT_NE(slider, nullptr);
    slider->setValue(2500);
    EXPECT_EQ(qobject_cast<QLabel*>(Control(1237))->text(), "2500");
    EXPECT_TRUE(page->IsContentChanged());
}

TEST_F(SettingsPage, MacAddressAndHostListComeFromTheNeighbourTable)
{
    UseNeighbourTable();
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();

    qobject_cast<QAbstractButton*>(Control(1121))->click();  // wake-on-LAN on
    EXPECT_EQ(qobject_cast<QLineEdit*>(Control(1123))->text(), "0A:0B:0C:0D:0E:0F");
    EXPECT_TRUE(Control(1124)->isEnabled());

    const CNetworkHostArray hosts = page->GetNetworkScanner().GetNetWorkElements();
    ASSERT_EQ(hosts.size(), 3u);  // the incomplete entry left out, sorted by address
    EXPECT_EQ(hosts[0].dwIP, 0x7F000001u);
    EXPECT_EQ(hosts[1].dwIP, 0xC0A80003u);
    EXPECT_EQ(hosts[2].dwIP, 0xC0A80014u);

    page->SendMessage(WM_CHOOSE_IP, 0, static_cast<LPARAM>(0xC0A80014u));
    EXPECT_EQ(qobject_cast<QLineEdit*>(Control(1000))->text(), "192.168.0.20");
    EXPECT_TRUE(page->IsAnyMarkSet());

    page->BeforeRelease();  // nothing to save here: the change is dropped with the test
    EXPECT_TRUE(page->GetNetworkScanner().GetNetWorkElements().empty());
}

// The host list opens over the page and takes the keyboard: typed text and Tab stay in it, and
// Return takes the host chosen with the arrow keys. (Under a window manager the keys come through
// the X server: the Xvfb run of this test.)
TEST_F(SettingsPage, TheHostListPopupTakesTheKeyboard)
{
    UseNeighbourTable();
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();
    parent.ShowWindow(SW_SHOW);
    parent.GetWidget()->activateWindow();
    ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::activeWindow() == parent.GetWidget(); }));
    auto* address = qobject_cast<QLineEdit*>(Control(1000));
    address->setFocus();
    ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::focusWidget() == address; }));
    const QString before = address->text();

    qobject_cast<QAbstractButton*>(Control(1111))->click();
    CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
    ASSERT_NE(popup, nullptr);
    QWidget* frame = popup->GetWidget();
    ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::activeWindow() == frame; })) << "the host list never became active";
    auto* list = frame->findChild<QListWidget*>(QStringLiteral("list"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::focusWidget() == list; }));

    RealKeysType(QStringLiteral("9"));
    RealKeysPress("Down", Qt::Key_Down);
    RealKeysPress("Down", Qt::Key_Down);
    EXPECT_TRUE(DisplayPumpUntil([&] { return list->currentRow() == 2; })) << "row " << list->currentRow();
    EXPECT_EQ(address->text(), before) << "typed into the page behind the popup";
    RealKeysPress("Tab", Qt::Key_Tab);
    EXPECT_TRUE(DisplayPumpUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus != list && focus->window() == frame;
    })) << "Tab left the popup";
    RealKeysPress("Return", Qt::Key_Return);
    const HWND hPopup = popup->GetSafeHwnd();
    EXPECT_TRUE(DisplayPumpUntil([&] { return address->text() == QStringLiteral("192.168.0.20"); })) << address->text().toStdString();
    EXPECT_TRUE(DisplayPumpUntil([&] { return !IsWindow(hPopup); }));
    page->BeforeRelease();  // the chosen address is dropped with the test
}

TEST_F(SettingsPage, TheMacFieldIsTheLibrarysMaskedEditAndItsKeysAreSaved)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();
    qobject_cast<QAbstractButton*>(Control(1121))->click();  // wake-on-LAN on
    auto* mac = dynamic_cast<CBGEditMacAddress*>(page->GetDlgItem(1123));
    ASSERT_NE(mac, nullptr) << "the field is not the library's address edit";
    mac->SetWindowText(u"");
    page->INuvPluginView::ResetContentChanged();
    // Keys as the user types them: what is no hex digit is refused, the colons are fixed.
    for (QChar c : QStringLiteral("00g1-1:22aB x3344cd")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(mac->GetWidget(), &press);
    }
    EXPECT_EQ(mac->GetEditText(), CString(u"00:11:22:aB:33:44"));
    EXPECT_TRUE(page->IsContentChanged());
    BoxAnswerer boxes;
    EXPECT_TRUE(page->SaveContent(TRUE));
    EXPECT_EQ(Stored().GetWOLMacAddress().ToString(2), CString(u"00:11:22:AB:33:44"));
}

// ---- start with the system ----

TEST_F(SettingsPage, TheAutostartEntryIsAValidDesktopFile)
{
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();
    EXPECT_FALSE(page->IsAutostart());
    auto* check = qobject_cast<QAbstractButton*>(Control(1087));
    ASSERT_TRUE(check->isEnabled());  // the tests run as root
    check->click();
    BoxAnswerer boxes;
    EXPECT_TRUE(page->SaveContent(TRUE));
    ASSERT_TRUE(page->IsAutostart());
    const std::string path = S(page->GetAutostartPath());
    EXPECT_EQ(path.rfind(m_xdg.string() + "/autostart/", 0), 0u) << path;
    std::ifstream f(path);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("qanvisng\" -verbose"), std::string::npos) << text;
    const std::string command = "desktop-file-validate '" + path + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    std::string out;
    while (fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_TRUE(out.empty()) << out;

    check->click();
    EXPECT_TRUE(page->SaveContent(TRUE));
    EXPECT_FALSE(page->IsAutostart());
    EXPECT_FALSE(fs::exists(path));
}

// Run by the next test as nobody; alone it has nothing to check.
TEST_F(SettingsPage, AsNobody_TheAutostartCheckIsDisabledButShowsTheEntry)
{
    const char* expected = std::getenv("TUNASET_EXPECT_AUTOSTART");
    if (!expected) GTEST_SKIP() << "started by NotRootSeesTheAutostartCheckDisabled";
    ASSERT_NE(geteuid(), 0u);
    StartReceiver(ReceiverSim::Family::Enigma2);
    ShowPage();
    auto* check = qobject_cast<QAbstractButton*>(Control(1087));
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(check->isChecked(), std::string(expected) == "1");
    // A save as nobody leaves the system-wide entry as it was.
    Type(1210, "67");
    BoxAnswerer boxes;
    page->SaveContent(TRUE);
    EXPECT_EQ(page->IsAutostart() != FALSE, std::string(expected) == "1");
}

TEST_F(SettingsPage, NotRootSeesTheAutostartCheckDisabled)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
    // Everything nobody needs: a world-writable home for its registry, and the entry's folder.
    const fs::path home = m_xdg / "home";
    fs::create_directories(home);
    fs::permissions(m_xdg, fs::perms::all);
    fs::permissions(home, fs::perms::all);
    ShowPage();
    const std::string entry = S(page->GetAutostartPath());
    // This program, the plug-in and the simulator's answers, where nobody can read them.
    const std::string program = ProgramForUser(65534, (m_xdg / "program").string());
    if (program.empty()) GTEST_SKIP() << "nobody cannot reach " << m_xdg;
    const fs::path fixtures = m_xdg / "fixtures";
    fs::copy(ReceiverSim::DefaultFixtureRoot(), fixtures, fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(fixtures))
        fs::permissions(e.path(), e.is_directory() ? fs::perms::all : fs::perms::owner_all | fs::perms::others_read,
                        fs::perm_options::add);
    fs::permissions(fixtures, fs::perms::all, fs::perm_options::add);
    const std::string module =
        (fs::path(program).parent_path() / fs::path(QANVIS_PLUGIN_MODULE).parent_path().filename() /
         fs::path(QANVIS_PLUGIN_MODULE).filename())
            .string();
    host.ReleasePlugins();
    parent.DestroyWindow();
    fs::create_directories(fs::path(entry).parent_path());
    fs::permissions(fs::path(entry).parent_path(), fs::perms::all);
    for (const char* state : {"0", "1"}) {
        SCOPED_TRACE(std::string("entry present: ") + state);
        if (*state == '1')
            std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=QanvisNG HD\nExec=qanvisng -verbose\n";
        const std::string command = "cd '" + home.string() + "' && env HOME='" + home.string() + "' TMPDIR='" +
                                    home.string() + "' XDG_CONFIG_DIRS='" + m_xdg.string() +
                                    "' TUNASET_EXPECT_AUTOSTART=" + state + " TUNASET_PLUGIN_MODULE='" + module +
                                    "' TUNASET_SIM_FIXTURES='" + fixtures.string() +
                                    "' setpriv --reuid=nobody --regid=nogroup --clear-groups '" + program +
                                    "' --gtest_filter='SettingsPage.AsNobody_*' 2>&1";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[512];
        std::string out;
        while (fgets(buf, sizeof buf, p)) out += buf;
        const int status = pclose(p);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        EXPECT_EQ(fs::exists(entry), *state == '1');
    }
}
