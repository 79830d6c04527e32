// The framework's plug-in view against the test host: what a plug-in asks arrives with its
// arguments, the host's answers come back, and a recording start from a worker waits for the
// host's "started" or "aborted".
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestEnv.h"
#include "NuvPluginView.h"
#include "PluginDisplayItems.h"
#include "PluginTestHost.h"
#include "SignalMutex.h"
#include "LocalAutoMutex.h"

namespace {

// Only for comparing and printing: a UTF-16 unit from 0x80 up turns into '?', so "für" gives
// "f?r".
std::string U8(const CString& s)
{
    std::string out;
    for (char16_t c : s.str()) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Joins one view to one host through the base parameter block alone. Log gives the requests the
// host has kept, in order, as plain text for comparing.
class ViewOnHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto block = std::make_unique<tagBASEPARAM>();
        host.BuildBaseParam(*block);
        ASSERT_EQ(block->pRemoteCall, host.GetRemoteCallId());
        view.SetBaseParam(block.get(), SETBASEPARAM_LEVEL_ONLY);
    }
    std::vector<std::string> Log()
    {
        std::vector<std::string> out;
        for (const PluginHostRequest& r : host.GetRequests()) out.push_back(U8(r.strText));
        return out;
    }
    // Declared before the view, so it is destroyed after it and the view never outlives its host.
    CPluginTestHost host;
    INuvPluginView view;
};

}  // namespace

TEST_F(ViewOnHost, RequestsArriveWithTheirArgumentsAndAnswersComeBack)
{
    host.SetReceiverTime(46000.5);
    host.SetRecording(TRUE, u"Tatort");
    host.SetRecordingPreparing(TRUE);
    host.SetDisplayItem(11, 1);

    double t = 0;
    EXPECT_TRUE(view.GetReceiverTime(&t));
    EXPECT_DOUBLE_EQ(t, 46000.5);
    int recording = 0;
    CString title;
    EXPECT_TRUE(view.IsRecording(recording, &title));
    EXPECT_EQ(recording, 1);
    EXPECT_EQ(U8(title), "Tatort");
    int preparing = 0;
    EXPECT_TRUE(view.IsRecordingPreparing(preparing));
    EXPECT_EQ(preparing, 1);
    EXPECT_TRUE(view.IsBussy());

    // The questions asked so far are dropped, so log[0] below is the reload.
    host.ClearRequests();
    EXPECT_TRUE(view.PluginReloadParams(SETBASEPARAM_LEVEL_RELOAD_CONTENT, FALSE));
    EXPECT_TRUE(view.SetCurrentSelectedChannel(u"1:0:19:2B5C", 0));
    EXPECT_TRUE(view.DisplayStatusbarMessage(nullptr, TRUE));
    EXPECT_TRUE(view.SetRecoringIsPending(TRUE, u"Tatort in 1 min"));
    EXPECT_TRUE(view.LockCmdUI(TRUE));
    EXPECT_EQ(host.GetCmdUILockCount(), 1);
    EXPECT_TRUE(view.LockCmdUI(FALSE));
    EXPECT_EQ(host.GetCmdUILockCount(), 0);
    const std::vector<std::string> log = Log();
    // Six requests: the four compared below and the two LockCmdUI calls, which are checked through
    // the lock count instead. A null text arrives as NULL, and FALSE and TRUE as 0 and 1.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0], "PluginReloadParams(1024, 0)");
    EXPECT_EQ(log[1], "SetCurrentSelectedChannel(\"1:0:19:2B5C\", 0)");
    EXPECT_EQ(log[2], "PluginEnableDisplayItem(" + std::to_string(DISPLAY_ITEM_STATUS_TEXT) + ", 0, NULL, 1)");
    EXPECT_EQ(log[3], "SetRecordingIsPending(1, \"Tatort in 1 min\")");

    // Without a main window the host answers 0: the request says FALSE.
    host.SetFrame(FALSE);
    EXPECT_FALSE(view.UpdateCmdUI(TRUE));
}

TEST_F(ViewOnHost, AStartFromAWorkerWaitsForStartedOrAborted)
{
    host.SetRecordWaitBound(60000);
    for (const bool started : {true, false}) {
        SCOPED_TRACE(started ? "started" : "aborted");
        auto worker = std::async(std::launch::async, [this] {
            // Zeroed first; the copy then takes the terminator along, seven units for "Tatort".
            tagPIDINFO pid{};
            std::memcpy(pid.szTitle, u"Tatort", sizeof(u"Tatort"));
            return view.PluginStartRecord(&pid);
        });
        // The answer may only be signalled once the request is there. If this fails, leaving the
        // test still blocks in the future's destructor until the worker's call returns.
        ASSERT_TRUE(host.WaitForRecordRequest(PluginStartRecord, 30000));
        // A zero wait just asks for the state: timeout means the call has not returned although
        // the host already has the request.
        EXPECT_EQ(worker.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        if (started) host.SignalStarted();
        else host.SignalAborted();
        EXPECT_EQ(worker.get(), started ? TRUE : FALSE);
    }
    EXPECT_EQ(CString(host.GetStoredRequest().szTitle), CString(u"Tatort"));

    // The same start from a worker that holds a lock is refused before it reaches the host.
    host.ClearRequests();
    CSignalMutex planLock;
    auto locked = std::async(std::launch::async, [&] {
        tagPIDINFO pid{};
        // Taken inside the worker, because the lock has to belong to the thread that makes the
        // call.
        CLocalAutoMutex lock(&planLock);
        return view.PluginStartRecord(&pid);
    });
    // Joining the worker first makes the empty list below conclusive: no request can still be on
    // its way.
    EXPECT_EQ(locked.get(), FALSE);
    EXPECT_TRUE(host.GetRequests().empty());
}
