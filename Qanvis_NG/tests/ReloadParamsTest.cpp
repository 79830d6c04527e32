#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "AppRun.h"
#include "CoreTools.h"
#include "NHttpReader.h"
#include "Profile.h"
#include "QanvisMessages.h"
#include "ReceiverSim.h"

namespace fs = std::filesystem;

namespace {
// The program with the probe plug-in, which says every level it is given, against a receiver.
class ReloadParamsTest : public AppRunFixture {
protected:
    ReloadParamsTest()
    {
        CNHttpReader::ResetAppQuit();
        CNHttpReader::Reset();
        fs::copy_file(PLUGIN_PROBE, m_plugins + "/Tracivo.so");
    }
    ~ReloadParamsTest() override { CNHttpReader::Reset(); }
};

long Count(const std::vector<std::string>& said, size_t from, const std::string& what)
{
    return std::count_if(said.begin() + static_cast<long>(std::min(from, said.size())), said.end(),
                         [&](const std::string& s) { return s.find(what) != std::string::npos; });
}

bool AnyRequest(const std::vector<std::string>& requests, size_t from, const std::string& part)
{
    for (size_t i = from; i < requests.size(); ++i)
        if (requests[i].find(part) != std::string::npos) return true;
    return false;
}
}  // namespace

// How often the plug-ins hear of a reload, by its level, and what a changed box type reads again.
TEST_F(ReloadParamsTest, BroadcastsByLevelAndABoxTypeChangeReadsTheReceiverAgain)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    SeedReceiver(sim.Port());
    std::vector<std::string> said;
    struct Step {
        WPARAM level;
        LRESULT answer = -1;
        size_t from = 0, requestsFrom = 0;
        bool connected = false;
    };
    std::vector<Step> steps = {{32}, {4}, {16 | 4}, {16}};
    const AppRunResult r = RunAfterStartup(
        [&](CQanvisApp& app) {
            for (Step& s : steps) {
                s.from = said.size();
                s.requestsFrom = sim.RequestCount();
                s.answer = app.m_pMainWnd->SendMessage(QANVSNG_WM_CALLBACK_RELOAD_PARAMS, s.level, 0);
                s.connected = app.m_bReceiverConnected;
            }
            app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        },
        [&](CQanvisApp& app) { WatchPluginTexts(app, said); });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    const std::vector<std::string> requests = sim.Requests();
    for (const Step& s : steps) EXPECT_EQ(s.answer, 1) << s.level;
    // 32: one broadcast; the type found again, the bouquets read again, still online.
    EXPECT_EQ(Count(said, steps[0].from, "OnLevelReceiverTypeChanged") -
                  Count(said, steps[1].from, "OnLevelReceiverTypeChanged"),
              1);
    EXPECT_TRUE(AnyRequest(requests, steps[0].requestsFrom, "/web/getservices"));
    EXPECT_TRUE(steps[0].connected);
    // 4 alone: one broadcast.
    EXPECT_EQ(Count(said, steps[1].from, "OnLevelSetNormal") - Count(said, steps[2].from, "OnLevelSetNormal"), 1);
    // 16 with 4: two broadcasts; 16 alone: one. A reset leaves the receiver offline.
    EXPECT_EQ(Count(said, steps[2].from, "OnLevelResetBaseParam") - Count(said, steps[3].from, "OnLevelResetBaseParam"),
              2);
    EXPECT_EQ(Count(said, steps[3].from, "OnLevelResetBaseParam"), 1);
    EXPECT_FALSE(steps[3].connected);
}
