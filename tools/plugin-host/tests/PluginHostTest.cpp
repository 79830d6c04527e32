// The test host's IRemoteCall: requests arrive with their arguments read at the elements the
// action table gives, results are appended in order, bad arrays and unknown actions leave no
// array; recording start and stop block the calling thread until the host answers; the host
// publishes itself to the plug-ins in the base-parameter block; the window shows a panel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CoreComVariant.h"
#include "CoreTools.h"
#include "GuiTestEnv.h"
#include "HandleTable.h"
#include "PluginHostWindow.h"
#include "NuvPluginView.h"
#include "PluginTestHost.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "Wnd.h"

#include <QImage>
#include <QPushButton>

namespace {

std::string U8(const CString& s) { return QString::fromUtf16(s.GetString(), s.GetLength()).toStdString(); }

// Builds a parameter array element by element, as the plug-in view packs a request.
struct Params {
    SAFEARRAY* sa = nullptr;
    Params& i(int v)
    {
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(v)));
        return *this;
    }
    Params& d(double v)
    {
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(v));
        return *this;
    }
    Params& t(const char16_t* v)
    {
        if (v) {
            CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(v));
        } else {  // no text: a NULL BSTR
            VARIANT none;
            VariantInit(&none);
            none.vt = VT_BSTR;
            none.bstrVal = nullptr;
            CCoreTools::AddVariantParamToSafeArray(&sa, none);
        }
        return *this;
    }
    Params& menu(uintptr_t h)
    {
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(reinterpret_cast<HMENU>(h)));
        return *this;
    }
    Params& wnd(uintptr_t h)
    {
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(reinterpret_cast<HWND>(h)));
        return *this;
    }
    Params& b(VARIANT_BOOL v)
    {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_BOOL;
        x.boolVal = v;
        CCoreTools::AddVariantParamToSafeArray(&sa, x);
        return *this;
    }
    Params& record(const tagPIDINFO& r, DWORD size = sizeof(tagPIDINFO))
    {
        std::vector<BYTE> bytes(size, 0);
        std::memcpy(bytes.data(), &r, std::min<size_t>(size, sizeof r));
        CCoreTools::AddBufferParamToSafeArray(&sa, bytes.data(), size);
        return *this;
    }
};

tagPIDINFO Request(const char16_t* title, const char16_t* channel)
{
    tagPIDINFO r{};
    std::memcpy(r.szTitle, title, std::char_traits<char16_t>::length(title) * 2);
    std::memcpy(r.szChannelName, channel, std::char_traits<char16_t>::length(channel) * 2);
    std::memcpy(r.szPassword, u"geheim", 12);
    return r;
}

// The results in the array as texts: ints as numbers, doubles as numbers, texts quoted.
std::vector<std::string> Results(SAFEARRAY* sa)
{
    std::vector<std::string> out;
    for (LONG i = 0; i < CCoreTools::GetSafeArrayParamCount(sa); ++i) {
        CCoreComVariant v;
        VARIANT raw;
        if (!CCoreTools::GetVariantParamFromSafeArray(&sa, i, raw)) break;
        v.Attach(raw);
        char buffer[64];
        if (v.vt == VT_R8) {
            std::snprintf(buffer, sizeof buffer, "%.17g", v.dblVal);
            out.push_back(buffer);
        } else if (v.vt == VT_BSTR) {
            CString s;
            v.GetString(s);
            out.push_back("\"" + U8(s) + "\"");
        } else {
            int n = 0;
            v.GetInt(n);
            out.push_back(std::to_string(n));
        }
    }
    return out;
}

struct Call {
    HRESULT hr;
    std::vector<std::string> results;
};
Call Execute(CPluginTestHost& host, int action, Params p)
{
    Call c;
    c.hr = host.RemoteExecute(action, &p.sa);
    c.results = Results(p.sa);
    CCoreTools::DestroySafeArray(&p.sa);
    return c;
}

std::string LastRequest(const CPluginTestHost& host)
{
    const auto requests = host.GetRequests();
    return requests.empty() ? std::string() : U8(requests.back().strText);
}

}  // namespace

// Each action in turn, with the array a plug-in would pack: the log names the arguments read at
// their elements, and the array afterwards holds exactly the results in order (the inputs went
// with the last read).
TEST(PluginTestHost, RequestsArriveWithTheirArgumentsAndResultsFollowInOrder)
{
    CPluginTestHost host;
    host.SetRecording(TRUE, u"Tagesschau");
    host.SetDisplayItem(4, 1);
    host.SetAnswer(PluginReloadParams, 1024);
    struct Case {
        int action;
        std::function<Params()> params;
        std::string logged;
        std::vector<std::string> results;
    } const cases[] = {
        {PluginNotifyMsg, [] { return Params().i(5).i(1); }, "PluginNotifyMsg(5, 1)", {"1"}},
        {PluginEnableDisplayItem, [] { return Params().i(17).i(1).t(u"online").i(0); },
         "PluginEnableDisplayItem(17, 1, \"online\", 0)", {"1"}},
        {PluginEnableDisplayItem, [] { return Params().i(19).i(0).t(nullptr).i(1); },
         "PluginEnableDisplayItem(19, 0, NULL, 1)", {"1"}},
        {SetReceiverTime, [] { return Params().d(45000.25); }, "SetReceiverTime(45000.25)", {"1"}},
        {GetReceiverTime, [] { return Params(); }, "GetReceiverTime()", {"45000.25", "1"}},
        {LockCmdUI, [] { return Params().i(1); }, "LockCmdUI(1)", {"1"}},
        {UpdateCmdUI, [] { return Params().i(0); }, "UpdateCmdUI(0)", {"1"}},
        {Popup, [] { return Params().menu(5).wnd(7).i(1).i(100).i(200).i(3); },
         "Popup(menu 5, window 7, 1, 100, 200, 3)", {"1"}},
        {SetReceiverTypeAndNotifyPlugins, [] { return Params().i(2); }, "SetReceiverTypeAndNotifyPlugins(2)", {"1"}},
        {RebootReceiver, [] { return Params(); }, "RebootReceiver()", {"1"}},
        {IsRecording, [] { return Params(); }, "IsRecording()", {"1", "\"Tagesschau\"", "1"}},
        {IsRecordingPreparing, [] { return Params(); }, "IsRecordingPreparing()", {"0", "1"}},
        {IsDiplayItemEnabled, [] { return Params().i(4); }, "IsDiplayItemEnabled(4)", {"1", "1"}},
        {IsDiplayItemEnabled, [] { return Params().i(7); }, "IsDiplayItemEnabled(7)", {"0", "0"}},
        {PluginReloadParams, [] { return Params().i(1024).i(1); }, "PluginReloadParams(1024, 1)", {"1024"}},
        {SetRecordingIsPending, [] { return Params().i(1).t(u"Krimi um 20:15"); },
         "SetRecordingIsPending(1, \"Krimi um 20:15\")", {"1"}},
        {PluginStopRecord, [] { return Params().record(Request(u"Tatort", u"Das Erste HD")).i(0); },
         "PluginStopRecord(record(\"Tatort\", \"Das Erste HD\"), 0)", {"1"}},
        {SetReceiverMode, [] { return Params().i(1).i(0).i(0).i(1); }, "SetReceiverMode(1, 0, 0, 1)", {"1"}},
        {SetReceiverMode, [] { return Params().i(1).i(1).i(1).i(1); }, "SetReceiverMode(1, 1, 1, 1)", {"0"}},  // active
        {ShutDown, [] { return Params().i(1); }, "ShutDown(1)", {"1"}},
        {SetCurrentSelectedChannel, [] { return Params().t(u"1:0:19:283D:3FB:1:C00000:0:0:0:").i(0); },
         "SetCurrentSelectedChannel(\"1:0:19:283D:3FB:1:C00000:0:0:0:\", 0)", {"1"}},
        {SetCurrentSelectedChannel, [] { return Params().t(nullptr).i(1); }, "SetCurrentSelectedChannel(NULL, 1)", {"0"}},
        {SetContentItemChanged, [] { return Params().t(u"item-7").i(2); }, "SetContentItemChanged(\"item-7\", 2)", {"1"}},
        {SetApplicationProperty, [] { return Params().i(1).b(1); }, "SetApplicationProperty(1, bool 1)", {"1"}},
        {IsRecording, [] { return Params(); }, "IsRecording()", {"0", "\"Tagesschau\"", "1"}},  // 1 is not VARIANT_TRUE
        {SetApplicationProperty, [] { return Params().i(2).b(VARIANT_TRUE); }, "SetApplicationProperty(2, bool -1)", {"0"}},
        {SetReceiverWakedUp, [] { return Params().i(1); }, "SetReceiverWakedUp(1)", {"1"}},
        {SetReceiverWakedUp, [] { return Params().i(1); }, "SetReceiverWakedUp(1)", {"0"}},  // unchanged
        {SetReceiverShutDown, [] { return Params(); }, "SetReceiverShutDown()", {"1"}},
    };
    size_t logged = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        const Call call = Execute(host, c.action, c.params());
        EXPECT_EQ(call.hr, S_OK);
        EXPECT_EQ(call.results, c.results);
        EXPECT_EQ(host.GetRequests().size(), ++logged);
        EXPECT_EQ(host.GetRequests().back().nAction, c.action);
        EXPECT_EQ(LastRequest(host), c.logged);
    }
    EXPECT_EQ(host.GetCmdUILockCount(), 1);
    EXPECT_EQ(host.GetReceiverMode(), 1);
    // The request's credentials never reach the log.
    for (const PluginHostRequest& r : host.GetRequests()) EXPECT_EQ(U8(r.strText).find("geheim"), std::string::npos);

    // The block now carries what the requests stored.
    tagBASEPARAM block;
    host.BuildBaseParam(block);
    EXPECT_EQ(block.dtReceiverTime, 45000.25);
    EXPECT_EQ(block.eReceiverMode, 1);
    EXPECT_EQ(block.nContentItemUpdateMode, 2);
    EXPECT_EQ(CString(block.szContentItemID), CString(u"item-7"));
    EXPECT_FALSE(block.bReceiverWakedUp);  // shut down after it woke

    // Without a main window the answers say "not answered" and a recording cannot be handed over.
    host.SetFrame(FALSE);
    EXPECT_EQ(Execute(host, IsRecording, Params()).results, (std::vector<std::string>{"0", "\"\"", "0"}));
    EXPECT_EQ(Execute(host, PluginNotifyMsg, Params().i(0).i(1)).results, (std::vector<std::string>{"0"}));
    EXPECT_EQ(Execute(host, PluginStartRecord, Params().record(Request(u"A", u"B"))).results,
              (std::vector<std::string>{std::to_string(static_cast<int>(E_FAIL))}));
}

// A read that fails (no array, too few elements, a value of another type, an array that is not
// one of VARIANTs, a record of the wrong size) fails the action; unknown actions are refused. The
// caller is left with no array either way.
TEST(PluginTestHost, BadInputsAndUnknownActionsLeaveNoArray)
{
    CPluginTestHost host;
    struct Case {
        const char* name;
        int action;
        std::function<SAFEARRAY*()> params;
        HRESULT hr;
    } const cases[] = {
        {"no array", PluginNotifyMsg, [] { return static_cast<SAFEARRAY*>(nullptr); }, E_FAIL},
        {"too few", PluginNotifyMsg, [] { return Params().i(5).sa; }, E_FAIL},
        {"text for int", LockCmdUI, [] { return Params().t(u"one").sa; }, E_FAIL},
        {"int array", LockCmdUI, [] { return SafeArrayCreateVector(VT_I4, 0, 2); }, E_FAIL},
        {"short record", PluginStartRecord, [] { return Params().record(tagPIDINFO{}, sizeof(tagPIDINFO) - 1).sa; }, E_FAIL},
        {"long record", PluginStopRecord, [] { return Params().record(tagPIDINFO{}, sizeof(tagPIDINFO) + 1).i(1).sa; }, E_FAIL},
        {"variant missing", SetApplicationProperty, [] { return Params().i(1).sa; }, E_FAIL},
        {"double missing", SetReceiverTime, [] { return Params().sa; }, E_FAIL},
        {"action 0", 0, [] { return Params().i(1).sa; }, E_NOINTERFACE},
        {"action 8", 8, [] { return Params().i(1).sa; }, E_NOINTERFACE},
        {"action 19", 19, [] { return Params().i(1).sa; }, E_NOINTERFACE},
        {"action 26", 26, [] { return Params().sa; }, E_NOINTERFACE},
        {"action -1", -1, [] { return Params().i(1).i(2).sa; }, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SAFEARRAY* sa = c.params();
        EXPECT_EQ(host.RemoteExecute(c.action, &sa), c.hr);
        EXPECT_EQ(sa, nullptr);
    }
    EXPECT_EQ(host.RemoteExecute(PluginNotifyMsg, nullptr), E_FAIL);
    EXPECT_EQ(host.RemoteExecute(42, nullptr), E_NOINTERFACE);
    EXPECT_FALSE(host.IsRecording());  // nothing half-done
}

// A plug-in's worker thread asks for a recording start: it waits until the host signals started
// (TRUE) or aborted (FALSE). While it waits, the host keeps answering other requests (its wait
// holds no lock the answering side needs).
TEST(PluginTestHost, StartAndStopFromAWorkerWaitForTheHostsAnswer)
{
    CPluginTestHost host;
    host.SetRecordWaitBound(60000);
    struct Case {
        const char* name;
        int action;
        std::function<Params()> params;
        bool start;  // the host signals started, else aborted
        int result;
    } const cases[] = {
        {"start, started", PluginStartRecord, [] { return Params().record(Request(u"Tatort", u"Das Erste HD")); }, true, 1},
        {"start, aborted", PluginStartRecord, [] { return Params().record(Request(u"Polizeiruf", u"Das Erste HD")); }, false, 0},
        {"stop waiting, started", PluginStopRecord, [] { return Params().record(Request(u"Tatort", u"ARD")).i(1); }, true, 1},
        {"stop waiting, aborted", PluginStopRecord, [] { return Params().record(Request(u"Tatort", u"ARD")).i(1); }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto worker = std::async(std::launch::async, [&host, &c] { return Execute(host, c.action, c.params()); });
        ASSERT_TRUE(host.WaitForRecordRequest(c.action, 30000));
        // Asked, not answered: the worker is still waiting.
        EXPECT_EQ(worker.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        EXPECT_EQ(Execute(host, GetReceiverTime, Params()).hr, S_OK);  // the host answers meanwhile
        EXPECT_EQ(worker.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        if (c.start) host.SignalStarted();
        else host.SignalAborted();
        const Call call = worker.get();
        EXPECT_EQ(call.hr, S_OK);
        EXPECT_EQ(call.results, std::vector<std::string>{std::to_string(c.result)});
    }
    // The running recording's title is the started request's.
    EXPECT_EQ(CString(host.GetStoredRequest().szTitle), CString(u"Tatort"));

    // A stop without waiting returns at once; nothing is left waiting.
    EXPECT_EQ(Execute(host, PluginStopRecord, Params().record(Request(u"X", u"Y")).i(0)).results,
              std::vector<std::string>{"1"});
    EXPECT_FALSE(host.WaitForRecordRequest(PluginStopRecord, 0));

    // No answer at all: the wait ends at its bound, as aborted.
    host.SetRecordWaitBound(100);
    EXPECT_EQ(Execute(host, PluginStartRecord, Params().record(Request(u"Z", u"Y"))).results,
              std::vector<std::string>{"0"});
    EXPECT_FALSE(host.IsRecording());
}

// A host that goes away wakes a request still waiting for its answer, as aborted.
TEST(PluginTestHost, ClosingHostWakesAWaitingStart)
{
    auto host = std::make_unique<CPluginTestHost>();
    host->SetRecordWaitBound(600000);
    CPluginTestHost* raw = host.get();
    auto worker = std::async(std::launch::async, [raw] {
        return Execute(*raw, PluginStartRecord, Params().record(Request(u"A", u"B"))).results;
    });
    ASSERT_TRUE(host->WaitForRecordRequest(PluginStartRecord, 30000));
    host.reset();  // returns once the worker has left the host
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(worker.get(), std::vector<std::string>{"0"});
}

TEST(PluginTestHost, InterfaceAndItsPlaceInTheBaseParameterBlock)
{
    CPluginTestHost host;
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(host.QueryInterface(IID_IUnknown, &p), S_OK);
    EXPECT_EQ(p, static_cast<IRemoteCall*>(&host));
    host.Release();
    const IID dispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_EQ(host.QueryInterface(dispatch, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(host.Release(), 0u);  // never deletes the host
    host.AddRef();

    // A plug-in finds the host through the block it is given with GetPanel.
    AfxUiInitialize();
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 100), nullptr, 0));
    IPluginAPI* plugin = CPluginTestHost::LoadPlugin(u"" QANVIS_PLUGIN_DIR "/Taparo.so");
    ASSERT_NE(plugin, nullptr);
    tagPLUGINPANELINFO info;
    ASSERT_TRUE(host.GetPanel(plugin, parent.GetSafeHwnd(), info));
    auto* panel = dynamic_cast<INuvPluginView*>(CWnd::FromHandle(HandleTable::HandleOf<HWND>(info.hWndPanel)));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->GetBaseParam(), nullptr);
    auto* remote = HandleTable::LookupAs<IRemoteCall>(panel->GetBaseParam()->pRemoteCall, HandleTable::Kind::HostInterface);
    ASSERT_EQ(remote, static_cast<IRemoteCall*>(&host));
    SAFEARRAY* sa = nullptr;
    ASSERT_EQ(remote->RemoteExecute(GetReceiverTime, &sa), S_OK);
    EXPECT_EQ(CCoreTools::GetSafeArrayParamCount(sa), 2);
    CCoreTools::DestroySafeArray(&sa);
    FreePluginRecordBstr(info.bstrPanelTitle);
    FreePluginRecordBstr(info.bstrDefaultCategory);
    plugin->Release();
    parent.DestroyWindow();
}

// The host window with a plug-in whose panel is still empty: its control with the panel is
// embedded; an invisible panel is stood for by a frame. The screenshot stays in the build folder.
TEST(PluginHostWindow, ShowsAnEmptyPluginPanel)
{
    TestRegistry registry;
    SetUILanguageForTesting(1033);
    CPluginTestHost host;
    CPluginHostWindow window(host);
    ASSERT_TRUE(window.AddPlugin(u"" QANVIS_PLUGIN_DIR "/Tunaset.so"));
    ASSERT_TRUE(window.AddPlugin(u"" QANVIS_PLUGIN_DIR "/Extrano.so"));
    EXPECT_FALSE(window.AddPlugin(u"" QANVIS_PLUGIN_DIR "/NoSuchPlugin.so"));
    ASSERT_EQ(window.GetPluginCount(), 2);
    EXPECT_EQ(window.GetPanelInfo(0).nPanelCmd, 1040);
    EXPECT_NE(window.GetPanelInfo(0).hWndPanel, 0u);
    EXPECT_TRUE(window.IsPanelEmbedded(0));
    EXPECT_EQ(window.GetPanelInfo(1).nInvisiblePanel, 1);
    EXPECT_FALSE(window.IsPanelEmbedded(1));
    EXPECT_EQ(window.GetFirstVisiblePanel(), 0);
    window.ShowPlugin(0);
    window.GetWidget()->show();
    // A request shows in the window's list once the UI thread has run.
    SAFEARRAY* sa = Params().i(0).i(1).sa;
    ASSERT_EQ(host.RemoteExecute(PluginNotifyMsg, &sa), S_OK);
    CCoreTools::DestroySafeArray(&sa);
    AfxPumpMessages(50);
    const std::string path = SaveScreenshot(window.GetWidget(), "plugin_host_empty_panel");
    QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), window.GetWidget()->size());
    // The control fills the page and its size handler gave the panel the control's size.
    CWnd* control = CWnd::FromHandle(HandleTable::HandleOf<HWND>(window.GetPanelInfo(0).hWndControl));
    CWnd* panel = CWnd::FromHandle(HandleTable::HandleOf<HWND>(window.GetPanelInfo(0).hWndPanel));
    ASSERT_NE(control, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(control->IsWindowVisible());
    CRect controlRect, panelRect;
    control->GetClientRect(&controlRect);
    panel->GetWindowRect(&panelRect);
    EXPECT_GT(controlRect.Width(), 300);
    EXPECT_EQ(panelRect.Width(), controlRect.Width());
    EXPECT_EQ(panelRect.Height(), controlRect.Height());

    // A recording start from a worker is answered with the window's button.
    QPushButton* started = nullptr;
    for (QPushButton* b : window.GetWidget()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Signal started")) started = b;
    ASSERT_NE(started, nullptr);
    EXPECT_FALSE(started->isEnabled());
    host.SetRecordWaitBound(60000);
    auto worker = std::async(std::launch::async, [&host] {
        return Execute(host, PluginStartRecord, Params().record(Request(u"Tatort", u"Das Erste HD"))).results;
    });
    ASSERT_TRUE(GuiPumpUntil([started] { return started->isEnabled(); }));
    started->click();
    EXPECT_EQ(worker.get(), std::vector<std::string>{"1"});
    EXPECT_FALSE(started->isEnabled());
    SetUILanguageForTesting(0);
}

// The program itself, offscreen, saves its window with the loaded panel and ends.
TEST(PluginHostProgram, SavesAScreenshotOfTheLoadedPanel)
{
    const std::string shot = std::string(getenv("QANVIS_SCREENSHOT_DIR") ? getenv("QANVIS_SCREENSHOT_DIR") : ".") +
                             "/plugin_host_program.png";
    std::filesystem::remove(shot);
    const std::string command = std::string("QT_QPA_PLATFORM=offscreen LANGUAGE=en ") + PLUGIN_HOST_EXE + " --screenshot '" + shot +
                                "' '" QANVIS_PLUGIN_DIR "/Pipconf.so'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_FALSE(QImage(QString::fromStdString(shot)).isNull());

    // With a simulated receiver and steps before the screenshot: the clock is started, the
    // standby command finds its plug-in; the panel shown is the first visible one (Taparo's).
    std::filesystem::remove(shot);
    const std::string steps = std::string("QT_QPA_PLATFORM=offscreen LANGUAGE=en ") + PLUGIN_HOST_EXE +
                              " --receiver enigma2 --level 64 --activate --command 10201 --wait 300 --screenshot '" +
                              shot + "' Extrano Taparo";
    EXPECT_EQ(std::system(steps.c_str()), 0);
    EXPECT_FALSE(QImage(QString::fromStdString(shot)).isNull());
    // A command nobody handles, a bad number, an unknown family or option: not a success.
    for (const char* bad :
         {" --command 4711 Extrano", " --level x Extrano", " --receiver vcr Extrano", " --frobnicate"}) {
        SCOPED_TRACE(bad);
        const std::string c =
            std::string("QT_QPA_PLATFORM=offscreen ") + PLUGIN_HOST_EXE + bad + " --screenshot '" + shot + "'";
        EXPECT_NE(std::system(c.c_str()), 0);
    }
}
