// Portalix on the test host: where the panel sends its view for each activation, level notice and
// start or stop of the live window (through the web engine, what it really shows), its commands,
// and a receiver that demands Basic authentication gets it from the view while the address
// carries none.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "CoreComVariant.h"
#include "CoreTools.h"
#include "GuiTestEnv.h"
#include "LiveWindowNotice.h"
#include "NHttpReader.h"
#include "NuvPluginView.h"
#include "PluginShell.h"
#include "PluginTestHost.h"
#include "PortalixPanel.h"
#include "ReceiverSettings.h"
#include "ReceiverSim.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "WebEngineWait.h"
#include "Wnd.h"

namespace {

using StateUI = CPluginCmdState;

// Copies at most size - 1 characters and then writes the terminator, so size must be at least 1.
// With size 4, "root" becomes "roo".
void SetText(WCHAR* dst, size_t size, const char16_t* text)
{
    size_t i = 0;
    for (; text[i] && i + 1 < size; ++i) dst[i] = text[i];
    dst[i] = 0;
}

std::string U8(const CString& s) { return ToUtf8(s); }

// Puts the plug-in on a test host inside a 640 x 400 parent window and fetches its panel. Tests
// change the receiver's state through Level, LiveWindow and Activate, then compare the address the
// panel requested (Url) with the one the engine ended up showing (Shown). Tests that need a real
// page call ShowReceiver first, which moves the panel from port 8080 to the simulator's port.
class PortalixOnHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        // A fixed UI language keeps the result independent of the machine the test runs on.
        SetUILanguageForTesting(1033);
        tagBASEPARAM& t = host.BaseParamTemplate();
        t.dwReceiverIP = 0x7F000001;
        t.nHttpPort = 8080;
        t.bReceiverOnline = TRUE;
        SetText(t.szHttpUser, 260, u"root");
        SetText(t.szHttpPassword, 260, u"sat4pass");
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 400), nullptr, 0));
        ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_MODULE, parent.GetSafeHwnd()), 0);
        // The cast yields null for a panel of another class, and the assertion below then ends the
        // test before the pointer is used.
        panel = dynamic_cast<CPortalixPanel*>(host.GetPanelWnd(0));
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(panel->GetHtmlView(), nullptr);
        Level(SETBASEPARAM_LEVEL_ONLY);
    }
    void TearDown() override
    {
        // The plug-in was given the parent's window handle, so it is released while that window
        // still exists.
        host.ReleasePlugins();
        parent.DestroyWindow();
        SetUILanguageForTesting(0);
    }
    // A notice with the host's block as changed by `edit`.
    void Level(WORD level, const std::function<void(tagBASEPARAM&)>& edit = nullptr)
    {
        host.SendLevel(*panel, level, edit);
    }
    void Activate(BOOL on) { host.ActivateView(0, on); }
    // Returns what the panel's update handler left in the command state, compared by the tests as
    // 1 or 0.
    int Enabled(UINT id)
    {
        StateUI ui;
        ui.m_nID = id;
        host.UpdateCommand(id, ui);
        return ui.enabled;
    }
    CBGHtmlView* View() { return panel->GetHtmlView(); }
    // The address the panel asked for last.
    std::string Url() { return U8(View()->GetRequestedURL()); }
    // What the engine shows once that load has ended.
    std::string Shown() { return WebEngineShownAddress(View()); }
    void LiveWindow(BOOL running) { SendLiveWindowState(host, 0, running); }
    // A receiver on 127.0.0.1 whose web interface is a page with the title; the panel is shown,
    // so that its view starts the engine.
    void ShowReceiver(ReceiverSim& sim, const std::string& title)
    {
        // A failed ASSERT_TRUE returns from this helper and not from the test that called it, so
        // the failure is recorded while the test body goes on.
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        sim.SetReply("/", ReceiverSim::Reply{200, "text/html; charset=UTF-8",
                                             "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>"});
        // The port is read after Start has succeeded.
        Level(SETBASEPARAM_LEVEL_ONLY, [&](tagBASEPARAM& b) { b.nHttpPort = sim.Port(); });
        parent.ShowWindow(SW_SHOW);
        host.GetControlWnd(0)->MoveWindow(0, 0, 640, 400);
    }
    static std::string PageOf(const ReceiverSim& sim) { return "http://127.0.0.1:" + std::to_string(sim.Port()) + "/"; }
    // How often the receiver was asked for its page.
    static int PageRequests(const ReceiverSim& sim)
    {
        int n = 0;
        // rfind with position 0 is a "starts with" test. The blank after the slash limits it to
        // the root page: "GET / HTTP/1.1" counts, "GET /favicon.ico HTTP/1.1" does not.
        for (const std::string& r : sim.Requests()) n += r.rfind("GET / ", 0) == 0;
        return n;
    }

    // Declared first, so it is constructed before the host and destroyed after it; what the host
    // and the panel do with the registry falls within its lifetime.
    TestRegistry registry;
    CPluginTestHost host;
    CWnd parent;
    // Borrowed from the host in SetUp; the fixture does not delete it.
    CPortalixPanel* panel = nullptr;
};

}  // namespace

// Runs through the receiver's states, entering each from an inactive panel, and checks the page
// shown, the lock and both commands. Booting wins over online: with both set the panel stays on
// the home page and the command to open it is disabled.
TEST_F(PortalixOnHost, ActivationFollowsTheReceiversState)
{
    if (!CBGHtmlView::IsWebEngineAvailable()) GTEST_SKIP() << "built without the web engine";
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ShowReceiver(sim, "Receiver");
    const std::string page = PageOf(sim);
    struct Case {
        const char* what;
        BOOL online, booting, miniTV;
        std::string url;
        BOOL locked;
    } cases[] = {
        {"online", TRUE, FALSE, FALSE, page, FALSE},
        {"offline: home, locked", FALSE, FALSE, FALSE, "about:blank", TRUE},
        {"booting: home, locked", TRUE, TRUE, FALSE, "about:blank", TRUE},
        {"live TV: the page, locked", TRUE, FALSE, TRUE, page, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to inactive first, because activation is what triggers the navigation and because
        // ID_PORTALIX_PANEL can only be enabled on an inactive panel.
        Activate(FALSE);
        Level(SETBASEPARAM_LEVEL_ONLY, [&](tagBASEPARAM& b) {
            b.bReceiverOnline = c.online;
            b.bReceiverBooting = c.booting;
            b.bMiniTVRunning = c.miniTV;
        });
        EXPECT_EQ(Enabled(ID_PORTALIX_PANEL), c.online && !c.booting ? 1 : 0);
        Activate(TRUE);
        EXPECT_EQ(Shown(), c.url);
        EXPECT_EQ(View()->IsNavigatingLocked(), c.locked);
        EXPECT_EQ(Enabled(ID_PORTALIX_PANEL), 0);  // only while not active
        EXPECT_EQ(Enabled(ID_PORTALIX_REFRESH), c.online && !c.booting ? 1 : 0);
    }
    // The last case left the live window running, so this departure happens with the lock set.
    Activate(FALSE);
    EXPECT_EQ(Shown(), "about:blank") << "the page left goes, also while locked";
}

// The page follows the live window, the receiver's address and its state, as the engine shows
// it: a page shown anew was asked of the receiver anew.
TEST_F(PortalixOnHost, TheEngineShowsWhatThePanelAsksAcrossTheLiveWindow)
{
    if (!CBGHtmlView::IsWebEngineAvailable()) GTEST_SKIP() << "built without the web engine";
    ReceiverSim first(ReceiverSim::Family::Enigma2), second(ReceiverSim::Family::Enigma2);
    // Started by hand, since ShowReceiver would already point the panel at this simulator.
    ASSERT_TRUE(second.Start()) << second.LastError();
    second.SetReply("/", ReceiverSim::Reply{200, "text/html", "<html><head><title>Second</title></head><body>2</body></html>"});
    ShowReceiver(first, "First");
    auto title = [&] { return U8(View()->GetLocationName()); };

    Activate(TRUE);
    EXPECT_EQ(Shown(), PageOf(first));
    // The title tells the two simulators' pages apart; it is waited for because it may arrive
    // later than the address.
    EXPECT_TRUE(WebEnginePumpUntil([&] { return title() == "First"; })) << title();
    EXPECT_FALSE(View()->IsNavigatingLocked());
    LiveWindow(TRUE);
    EXPECT_TRUE(View()->IsNavigatingLocked()) << "the live window runs";
    Activate(FALSE);
    EXPECT_EQ(Shown(), "about:blank") << "the page left goes";
    // The lock follows the live window on an inactive panel too.
    LiveWindow(FALSE);
    EXPECT_FALSE(View()->IsNavigatingLocked()) << "the live window is gone";

    // The request count proves a real load: the address alone would look the same for a page that
    // was merely kept.
    int asked = PageRequests(first);
    Activate(TRUE);
    EXPECT_EQ(Shown(), PageOf(first));
    EXPECT_EQ(PageRequests(first), asked + 1) << "the first visit after the live window loads the page";
    LiveWindow(TRUE);
    asked = PageRequests(first);
    // Sent with the lock set: the lock does not hold up the panel's own move to a new address. The
    // first receiver must not be asked again, hence the count taken just before.
    Level(SETBASEPARAM_LEVEL_RESET, [&](tagBASEPARAM& b) { b.nHttpPort = second.Port(); });
    EXPECT_EQ(Shown(), PageOf(second)) << "a new address shows the new receiver";
    EXPECT_TRUE(WebEnginePumpUntil([&] { return title() == "Second"; })) << title();
    EXPECT_EQ(PageRequests(first), asked);
    EXPECT_TRUE(View()->IsNavigatingLocked());
    Level(SETBASEPARAM_LEVEL_RESET, [](tagBASEPARAM& b) { b.bReceiverOnline = FALSE; });
    EXPECT_EQ(Shown(), "about:blank") << "a receiver gone offline shows the home page";
    // Ending the live window removes one reason for the lock, but the offline receiver is another,
    // so it stays.
    LiveWindow(FALSE);
    EXPECT_TRUE(View()->IsNavigatingLocked()) << "still offline";
    Level(SETBASEPARAM_LEVEL_RESET, [](tagBASEPARAM& b) { b.bReceiverOnline = TRUE; });
    EXPECT_EQ(Shown(), PageOf(second));
    EXPECT_FALSE(View()->IsNavigatingLocked());
    Activate(FALSE);
    EXPECT_EQ(Shown(), "about:blank");
}

// Checks the level handlers by the navigation count, the requested address and the view's flags,
// not by a loaded page, so it needs neither the web engine nor a simulator.
TEST_F(PortalixOnHost, LevelNotices)
{
    Activate(TRUE);
    // 512 navigates only when the pending state changes.
    int n = View()->GetNavigateCount();
    // The panel starts with no recording pending, so this first notice changes nothing. The
    // sequence no, yes, yes, no adds 0, 1, 0 and 1 navigations, two in total.
    Level(SETBASEPARAM_LEVEL_RECORDING_PENDING, [](tagBASEPARAM& b) { b.bRecordingPending = FALSE; });
    EXPECT_EQ(View()->GetNavigateCount(), n);
    Level(SETBASEPARAM_LEVEL_RECORDING_PENDING, [](tagBASEPARAM& b) { b.bRecordingPending = TRUE; });
    EXPECT_EQ(View()->GetNavigateCount(), n + 1);
    Level(SETBASEPARAM_LEVEL_RECORDING_PENDING, [](tagBASEPARAM& b) { b.bRecordingPending = TRUE; });
    EXPECT_EQ(View()->GetNavigateCount(), n + 1);
    Level(SETBASEPARAM_LEVEL_RECORDING_PENDING, [](tagBASEPARAM& b) { b.bRecordingPending = FALSE; });
    EXPECT_EQ(View()->GetNavigateCount(), n + 2);

    // New credentials: level 16 navigates with an address free of them and refreshes the view's.
    Level(SETBASEPARAM_LEVEL_RESET, [](tagBASEPARAM& b) {
        SetText(b.szHttpUser, 260, u"admin");
        SetText(b.szHttpPassword, 260, u"s3cret");
    });
    EXPECT_EQ(Url(), "http://127.0.0.1:8080/");
    EXPECT_EQ(U8(View()->GetUser()), "admin");
    EXPECT_EQ(U8(View()->GetPWD()), "s3cret");
    Level(SETBASEPARAM_LEVEL_BOXTYPE_CHANGED, [](tagBASEPARAM& b) {
        SetText(b.szHttpPassword, 260, u"other");
        b.bWEBIfProtocolHttps = TRUE;
        b.nHttpPort = 443;
    });
    EXPECT_EQ(U8(View()->GetPWD()), "other");
    // Compares just the beginning, which leaves open whether the default HTTPS port 443 is written
    // out.
    EXPECT_EQ(Url().rfind("https://127.0.0.1", 0), 0u);
    EXPECT_EQ(Url().find("other"), std::string::npos);

    Level(SETBASEPARAM_LEVEL_INITIALIZE, [](tagBASEPARAM& b) { b.bMiniTVRunning = TRUE; });
    EXPECT_TRUE(View()->IsNavigatingLocked());
    // The receiver is still online here; suspending sets the offline flag regardless, while waking
    // up below derives it from the receiver's state.
    Level(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND);
    EXPECT_TRUE(View()->GetOffline());
    Level(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP, [](tagBASEPARAM& b) { b.bReceiverOnline = TRUE; });
    EXPECT_FALSE(View()->GetOffline());
    Level(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP, [](tagBASEPARAM& b) { b.bReceiverOnline = FALSE; });
    EXPECT_TRUE(View()->GetOffline());
    EXPECT_EQ(Url(), "about:blank");
}

// The view was created in SetUp, before the setting was saved, and takes the permission at
// creation. The check after saving therefore asks IsOwnCertificateAccepted, which loads the
// settings afresh, and not the view.
TEST_F(PortalixOnHost, CertificatePermissionComesFromTheReceiverSettings)
{
    EXPECT_FALSE(View()->IsUnknownCertificateAllowed());  // off by default
    CReceiverSettings s;
    s.SetAcceptOwnCertificate(TRUE);
    ASSERT_TRUE(s.SaveSettings());
    EXPECT_TRUE(CPortalixPanel::IsOwnCertificateAccepted());
    // A second object shows that the value went through the store and is not just remembered by
    // the first.
    CReceiverSettings back;
    ASSERT_TRUE(back.LoadSettings());
    EXPECT_TRUE(back.IsAcceptOwnCertificate());
}

// 6953 is the text id of the second entry in kButtons. Without the fixture there is no TearDown,
// so the test sets the language back itself.
TEST(PortalixStrings, TheSecondButtonsGermanLabelIsThePanelTitle)
{
    const std::pair<LANGID, const char*> cases[] = {{1031, "Open Web Interface"}, {1033, "Web Interface"}};
    for (const auto& [lang, label] : cases) {
        SetUILanguageForTesting(lang);
        CString text;
        ASSERT_TRUE(PluginLoadString(6953, text));
        EXPECT_EQ(U8(text), label);
    }
    SetUILanguageForTesting(0);
}

TEST_F(PortalixOnHost, TheViewAnswersTheReceiversBasicAuthentication)
{
    if (!CBGHtmlView::IsWebEngineAvailable()) GTEST_SKIP() << "built without the web engine";
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    // Must match the user and password SetUp puts into the base parameters, since the browser
    // takes its credentials from there.
    sim.SetCredentials("root", "sat4pass");
    ShowReceiver(sim, "Receiver");
    Activate(TRUE);
    const std::string expected = PageOf(sim);
    EXPECT_EQ(Url(), expected);
    ASSERT_TRUE(WebEnginePumpUntil([&] { return U8(View()->GetLocationName()) == "Receiver"; }))
        << "title " << U8(View()->GetLocationName()) << ", requests " << sim.RequestCount();
    // The page came with the credentials, which never were part of the address.
    bool authorised = false;
    // Requests without credentials may be among them, as Basic authentication usually begins with
    // a refused one, so a single match is enough.
    for (const std::string& r : sim.Requests())
        if (ReceiverSim::HasBasicCredentials(r, "root", "sat4pass")) authorised = true;
    EXPECT_TRUE(authorised);
    const std::string loaded = U8(View()->GetLocationURL());
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(loaded.find("sat4pass"), std::string::npos);
    // In a URL an '@' would separate user information from the host.
    EXPECT_EQ(loaded.find('@'), std::string::npos);
    AfxPumpMessages(500);
    SaveScreenshot(host.GetControlWnd(0)->GetWidget(), "Portalix_Panel");
    Activate(FALSE);
    sim.Stop();
}
