// The test host drives the plug-ins it holds as the program does: level broadcasts reach the
// handlers of their bits, a reload reaches every plug-in once with the sender's handler nested in
// its own request, the content item and a completed stop reach everyone, and badly typed inputs
// are refused. The probe plug-in (tests/probe) reports what reaches its panel through the host.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include "CoreComVariant.h"
#include "CoreTools.h"
#include "GuiTestEnv.h"
#include "NuvPluginView.h"
#include "PIDInfo.h"
#include "PluginTestHost.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "Wnd.h"

namespace {

std::string U8(const CString& s) { return QString::fromUtf16(s.GetString(), s.GetLength()).toStdString(); }

class HostedProbes : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        SetUILanguageForTesting(1033);
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0));
        for (int i = 0; i < 3; ++i) ASSERT_EQ(host.AddPlugin(u"" PLUGIN_PROBE, parent.GetSafeHwnd()), i);
        // Names the probes A, B, C in load order from their answer to a level-1 broadcast.
        host.ClearRequests();
        ASSERT_EQ(host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY), 3);
        const char* names[] = {"A", "B", "C"};
        int n = 0;
        for (const std::string& t : Texts()) ids[t.substr(0, t.find(' '))] = names[n++];
        ASSERT_EQ(ids.size(), 3u);
        host.ClearRequests();
    }
    void TearDown() override
    {
        host.ReleasePlugins();
        parent.DestroyWindow();
        SetUILanguageForTesting(0);
    }
    // What the probes said (their status-bar texts, with the probes' names) and the other
    // requests, in arrival order.
    std::vector<std::string> Texts(bool withRequests = false)
    {
        std::vector<std::string> out;
        for (const PluginHostRequest& r : host.GetRequests()) {
            const std::string line = U8(r.strText);
            const size_t open = line.find('"'), close = line.rfind('"');
            if (r.nAction == PluginEnableDisplayItem && open != std::string::npos && close > open) {
                std::string text = line.substr(open + 1, close - open - 1);
                const std::string id = text.substr(0, text.find(' '));
                if (ids.count(id)) text = ids[id] + text.substr(id.size());
                out.push_back(text);
            } else if (withRequests) {
                out.push_back(line);
            }
        }
        return out;
    }
    CWnd parent;
    CPluginTestHost host;
    std::map<std::string, std::string> ids;
};

}  // namespace

// The host starts and ends its plug-ins as the program does: every one hears level 64 first, then
// LoadContent (once), and BeforeRelease at the end.
TEST_F(HostedProbes, StartAndReleaseFollowTheProgramsOrder)
{
    host.ClearRequests();
    EXPECT_EQ(host.StartPlugins(), 3);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"A OnLevelInitialize", "B OnLevelInitialize", "C OnLevelInitialize",
                                                 "A LoadContent", "B LoadContent", "C LoadContent"}));
    host.ClearRequests();
    host.ReleasePlugins();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"A BeforeRelease", "B BeforeRelease", "C BeforeRelease"}));
}

TEST_F(HostedProbes, EachLevelBitReachesItsHandlerInEveryPlugin)
{
    const std::pair<WORD, const char*> levels[] = {
        {0x0001, "OnLevelSetOnly"},
        {0x0002, "OnLevelSetLow"},
        {0x0004, "OnLevelSetNormal"},
        {0x0008, "OnLevelSetHigh"},
        {0x0010, "OnLevelResetBaseParam"},
        {0x0020, "OnLevelReceiverTypeChanged"},
        {0x0040, "OnLevelInitialize"},
        {0x0080, "OnLevelSystemWakeup"},
        {0x0100, "OnLevelSystemSuspend"},
        {0x0200, "OnLevelRecordingIsPending"},
        {0x0400, "OnLevelReloadContent"},
        {0x0800, "OnLevelReceiverModeChanged"},
        {0x1000, "OnLevelContentItemChanged"},
        {0x2000, "OnLevelReceiverStandby"},
        {0x4000, "OnLevelReceiverWakeUp"},
    };
    for (const auto& [level, handler] : levels) {
        SCOPED_TRACE(handler);
        host.ClearRequests();
        EXPECT_EQ(host.BroadcastLevel(level), 3);
        std::vector<std::string> expected;
        for (const char* p : {"A ", "B ", "C "}) {
            expected.push_back(std::string(p) + handler);
            // The content-item handler hands on the block's item.
            if (level == 0x1000) expected.push_back(std::string(p) + "OnContentItemChanged  0");
        }
        EXPECT_EQ(Texts(), expected);
    }
    // Several bits: the handlers in ascending bit order.
    host.ClearRequests();
    host.BroadcastLevel(0x0401);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"A OnLevelSetOnly", "A OnLevelReloadContent", "B OnLevelSetOnly",
                                        "B OnLevelReloadContent", "C OnLevelSetOnly", "C OnLevelReloadContent"}));
}

TEST_F(HostedProbes, AReloadReachesEveryPluginOnceWithTheSenderNestedInItsRequest)
{
    EXPECT_EQ(host.SendCommand(9001), 0);  // the first probe takes the command
    EXPECT_EQ(Texts(true),
              (std::vector<std::string>{"A reload asked", "PluginReloadParams(1024, 0)", "A OnLevelReloadContent",
                                        "B OnLevelReloadContent", "C OnLevelReloadContent", "A reload answered"}));
    // Asked from a worker, the broadcast still runs on the UI thread while the worker waits.
    host.ClearRequests();
    auto worker = std::async(std::launch::async, [this] {
        SAFEARRAY* sa = nullptr;
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(0x0400)));
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(0)));
        const HRESULT hr = host.RemoteExecute(PluginReloadParams, &sa);
        CCoreTools::DestroySafeArray(&sa);
        return hr;
    });
    while (worker.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) AfxPumpMessages(10);
    EXPECT_EQ(worker.get(), S_OK);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"A OnLevelReloadContent", "B OnLevelReloadContent", "C OnLevelReloadContent"}));
}

TEST_F(HostedProbes, TheContentItemAndACompletedStopReachEveryPlugin)
{
    SAFEARRAY* sa = nullptr;
    CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(u"ch1|ev7"));
    CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(2)));
    ASSERT_EQ(host.RemoteExecute(SetContentItemChanged, &sa), S_OK);
    CCoreTools::DestroySafeArray(&sa);
    std::vector<std::string> expected;
    for (const char* p : {"A ", "B ", "C "}) {
        expected.push_back(std::string(p) + "OnLevelContentItemChanged");
        expected.push_back(std::string(p) + "OnContentItemChanged ch1|ev7 2");
    }
    EXPECT_EQ(Texts(), expected);

    // A stop that waits: nothing reaches the plug-ins until the host has completed it.
    host.SetRecordWaitBound(60000);
    auto stopFromWorker = [this] {
        return std::async(std::launch::async, [this] {
            tagPIDINFO request{};
            SAFEARRAY* p = nullptr;
            CCoreTools::AddBufferParamToSafeArray(&p, &request, sizeof request);
            CCoreTools::AddVariantParamToSafeArray(&p, CCoreComVariant(static_cast<LONG>(1)));
            host.RemoteExecute(PluginStopRecord, &p);
            CCoreTools::DestroySafeArray(&p);
        });
    };
    host.ClearRequests();
    auto stop = stopFromWorker();
    ASSERT_TRUE(host.WaitForRecordRequest(PluginStopRecord, 10000));
    EXPECT_TRUE(Texts().empty());
    host.SignalStarted();
    stop.get();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"A OnStopRecord", "B OnStopRecord", "C OnStopRecord"}));
    // An aborted stop tells nobody.
    host.ClearRequests();
    auto aborted = stopFromWorker();
    ASSERT_TRUE(host.WaitForRecordRequest(PluginStopRecord, 10000));
    host.SignalAborted();
    aborted.get();
    EXPECT_TRUE(Texts().empty());
}

TEST_F(HostedProbes, WronglyTypedParametersGiveFalse)
{
    auto ints = [](std::initializer_list<LONG> values) {
        SAFEARRAY* sa = nullptr;
        for (LONG v : values) CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(v));
        return sa;
    };
    struct Case {
        const char* name;
        enumPLUGINACTION action;
        SAFEARRAY* params;
    };
    std::vector<BYTE> shortBlock(sizeof(tagBASEPARAM) - 2);
    SAFEARRAY* shortSa = nullptr;
    CCoreTools::AddBufferParamToSafeArray(&shortSa, shortBlock.data(), static_cast<DWORD>(shortBlock.size()));
    CCoreTools::AddVariantParamToSafeArray(&shortSa, CCoreComVariant(static_cast<LONG>(1)));
    SAFEARRAY* textSa = nullptr;
    CCoreTools::AddVariantParamToSafeArray(&textSa, CCoreComVariant(u"yes"));
    SAFEARRAY* foreign = SafeArrayCreateVector(VT_I4, 0, 2);
    Case cases[] = {
        {"SetBaseParam with an int for the block", SetBaseParam, ints({1, 1})},
        {"SetBaseParam with a short block", SetBaseParam, shortSa},
        {"ActivateView with a text", ActivateView, textSa},
        {"SetDisplayMode without inputs", SetDisplayMode, nullptr},
        {"GetCmdMessageSting on a foreign array", GetCmdMessageSting, foreign},
        {"UnknownPluginAction", UnknownPluginAction, ints({0})},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(host.Execute(0, c.action, &c.params));
        CCoreTools::DestroySafeArray(&c.params);
    }
    EXPECT_TRUE(Texts().empty());  // no handler ran
}
