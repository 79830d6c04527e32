/*
 * Calls CQanvisApp::RemoteExecute with action numbers and parameter arrays and checks the HRESULT,
 * the results and the app state left behind. The array pointer goes in and out: the call takes the
 * input array away and, on S_OK, leaves a new one with the results, which the caller must destroy;
 * after a failure the pointer is null. The plain tests run on an app object without a main window,
 * while the loop fixture runs the whole program against a simulated receiver and calls from a
 * second thread. The last test covers RunOnUiThread, the hand-over from a worker to the UI thread.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <thread>

#include "AppRun.h"
#include "CoreComVariant.h"
#include "CoreTools.h"
#include "LocalAutoMutex.h"
#include "NHttpReader.h"
#include "Profile.h"
#include "Qanvis.h"
#include "ReceiverSim.h"
#include "RemoteCall.h"
#include "TestRegistry.h"
#include "UiThread.h"

namespace {
// Gives -1 both for an element that cannot be read and for one that is not VT_R8, so a result of
// the wrong type fails the comparison instead of being converted.
double ElementDouble(SAFEARRAY** array, LONG index)
{
    VARIANT v;
    VariantInit(&v);
    if (!CCoreTools::GetVariantParamFromSafeArray(array, index, v)) return -1;
    const double d = v.vt == VT_R8 ? v.dblVal : -1;
    VariantClear(&v);
    return d;
}
// Accepts VT_I4 alone. A result delivered as a boolean or a double reads as -1 and so cannot pass
// for an expected 0 or 1.
LONG ElementInt(SAFEARRAY** array, LONG index)
{
    VARIANT v;
    VariantInit(&v);
    if (!CCoreTools::GetVariantParamFromSafeArray(array, index, v)) return -1;
    const LONG n = v.vt == VT_I4 ? v.lVal : -1;
    VariantClear(&v);
    return n;
}
CString ElementText(SAFEARRAY** array, LONG index)
{
    VARIANT v;
    VariantInit(&v);
    if (!CCoreTools::GetVariantParamFromSafeArray(array, index, v)) return u"<none>";
    // The text is copied into the CString before VariantClear frees the BSTR it came from.
    const CString t = v.vt == VT_BSTR && v.bstrVal ? CString(v.bstrVal) : CString(u"<none>");
    VariantClear(&v);
    return t;
}

// A parameter array as a plug-in's view packs it.
SAFEARRAY* Pack(std::initializer_list<CCoreComVariant> values)
{
    // The first value added creates the array, later ones extend it, so list order is element
    // order: Pack({I(5), I(1)}) has 5 at index 0 and 1 at index 1. The caller owns the result.
    SAFEARRAY* params = nullptr;
    for (const CCoreComVariant& v : values) EXPECT_TRUE(CCoreTools::AddVariantParamToSafeArray(&params, v));
    return params;
}
// The LONG parameter makes a plain literal such as 5 pick the LONG constructor.
CCoreComVariant I(LONG n) { return CCoreComVariant(n); }
CCoreComVariant T(LPCTSTR t) { return CCoreComVariant(t); }
CCoreComVariant D(double d) { return CCoreComVariant(d); }
// A VARIANT typed as text whose pointer is null, set field by field. It counts as a readable text,
// unlike an element of another type.
CCoreComVariant NullText()
{
    CCoreComVariant v;
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    return v;
}
// Stores the raw SHORT so that a test can pass 1 as well as VARIANT_TRUE, which is -1.
CCoreComVariant Bool(SHORT b)
{
    CCoreComVariant v;
    v.vt = VT_BOOL;
    v.boolVal = b;
    return v;
}

// One action with its inputs and the int results it should give (texts skipped).
struct ActionCase {
    const char* name;
    int action;
    // A function, not a ready array, because RemoteExecute takes its input away: each case builds
    // its own array just before the call, and may return null for "no array".
    std::function<SAFEARRAY*()> make;
    // One entry per result element; the number of entries is checked against the array too. Cases
    // that expect a failure leave it empty.
    std::vector<LONG> ints;
};

// Runs one action on a worker thread, as a plug-in's thread would.
HRESULT OnWorker(CQanvisApp& app, int action, SAFEARRAY** params)
{
    // Differs from the codes the tests expect, so a call that did not set it cannot pass.
    HRESULT hr = E_UNEXPECTED;
    std::thread worker([&] { hr = app.RemoteExecute(action, params); });
    // The join makes hr readable here. The calling thread handles no messages while it waits.
    worker.join();
    return hr;
}
}  // namespace

// A plug-in thread reads the receiver time: the time and "answered", in a new array.
TEST(RemoteCallTest, ReceiverTimeFromAWorker)
{
    TestRegistry registry;
    CQanvisApp app;
    // The time is a day count with the time of day as its fraction, so .5 is noon.
    app.StoreReceiverTime(46000.5);
    // The first pass hands in a null array, the second an array holding 7. Both must end with two
    // elements; if results were appended to the input, the second pass would have three.
    for (bool withInput : {false, true}) {
        SCOPED_TRACE(withInput);
        SAFEARRAY* params = nullptr;
        if (withInput) ASSERT_TRUE(CCoreTools::AddVariantParamToSafeArray(&params, CCoreComVariant(LONG(7))));
        HRESULT hr = E_UNEXPECTED;
        std::thread worker([&] { hr = app.RemoteExecute(REMOTEACTION::GetReceiverTime, &params); });
        worker.join();
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(CCoreTools::GetSafeArrayParamCount(params), 2);
        EXPECT_DOUBLE_EQ(ElementDouble(&params, 0), 46000.5);
        EXPECT_EQ(ElementInt(&params, 1), 1);
        CCoreTools::DestroySafeArray(&params);
    }
    // Without an array there is nowhere to put the results.
    EXPECT_EQ(app.RemoteExecute(REMOTEACTION::GetReceiverTime, nullptr), E_FAIL);
}

// An unknown action also takes the input array away: the pointer is non-null before the call and
// null after it, so the caller has nothing left to destroy.
TEST(RemoteCallTest, UnknownActionsLeaveNoArray)
{
    TestRegistry registry;
    CQanvisApp app;
    for (int action : {0, 8, 19, 26, -1, -4}) {
        SCOPED_TRACE(action);
        SAFEARRAY* params = nullptr;
        ASSERT_TRUE(CCoreTools::AddVariantParamToSafeArray(&params, CCoreComVariant(LONG(1))));
        EXPECT_EQ(app.RemoteExecute(action, &params), E_NOINTERFACE);
        EXPECT_EQ(params, nullptr);
    }
}

// Inputs that cannot be read fail the action: E_FAIL, and the array is gone.
TEST(RemoteCallTest, BadInputFailsAndLeavesNoArray)
{
    TestRegistry registry;
    CQanvisApp app;
    // Most cases differ from an accepted call in one respect: a missing element or an element of
    // the wrong type. The accepted forms of the same actions are in the table of the next test.
    const std::vector<ActionCase> cases = {
        {"no array", REMOTEACTION::PluginNotifyMsg, [] { return nullptr; }},
        {"short array", REMOTEACTION::PluginNotifyMsg, [] { return Pack({I(0)}); }},
        {"text for an int", REMOTEACTION::LockCmdUI, [] { return Pack({T(u"one")}); }},
        {"int for a text", REMOTEACTION::SetCurrentSelectedChannel,
         [] {
             return Pack({I(5), I(0)});
         }},
        {"text for a double", REMOTEACTION::SetReceiverTime, [] { return Pack({T(u"46000")}); }},
        {"empty array for the time", REMOTEACTION::SetReceiverTime,
         [] { return SafeArrayCreateVector(VT_VARIANT, 0, 0); }},
        {"one element for the VARIANT", REMOTEACTION::SetApplicationProperty, [] { return Pack({I(1)}); }},
        {"display item missing its send flag", REMOTEACTION::PluginEnableDisplayItem,
         [] {
             // Three elements where the action reads four.
             return Pack({I(10), I(1), T(u"x")});
         }},
        {"popup without its flags", REMOTEACTION::Popup,
         [] {
             return Pack({I(5), I(0), I(1), I(10), I(20)});
         }},
        {"mode change short by one", REMOTEACTION::SetReceiverMode,
         [] {
             return Pack({I(1), I(0), I(0)});
         }},
        {"array of texts", REMOTEACTION::LockCmdUI,
         [] {
             // The array has an element, but its element type is BSTR instead of VARIANT.
             SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 1);
             return a;
         }},
        {"dispatch-flagged array", REMOTEACTION::LockCmdUI,
         [] {
             // The same Pack({I(1)}) locks successfully in the next test, so the feature flag
             // alone causes the refusal here.
             SAFEARRAY* a = Pack({I(1)});
             a->fFeatures |= 0x0400;
             return a;
         }},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        SAFEARRAY* params = c.make();
        // Taken before each call, so that a refused LockCmdUI is seen not to have moved the
        // counter.
        const LONG locks = app.m_CmdUILockCounter.GetCount();
        EXPECT_EQ(OnWorker(app, c.action, &params), E_FAIL);
        EXPECT_EQ(params, nullptr);
        EXPECT_EQ(app.m_CmdUILockCounter.GetCount(), locks);
    }
    // The channel case with an int in place of the text must fail before anything is stored.
    EXPECT_TRUE(app.m_strCurrentSelectedChannel.IsEmpty());
}

// Without a main window the actions that need it answer 0, the state actions still work, and every
// result goes into a new array.
TEST(RemoteCallTest, ActionsWithoutAFrame)
{
    TestRegistry registry;
    CQanvisApp app;
    // The cases share one app and run in this order, and the checks after the loop read the state
    // they leave together. Moving or adding a case can change those values.
    const std::vector<ActionCase> cases = {
        {"notify",
         REMOTEACTION::PluginNotifyMsg,
         [] {
             return Pack({I(5), I(1)});
         },
         {0}},
        {"display item",
         REMOTEACTION::PluginEnableDisplayItem,
         [] {
             return Pack({I(10), I(1), NullText(), I(1)});
         },
         {0}},
        {"receiver time", REMOTEACTION::SetReceiverTime, [] { return Pack({D(46001.25)}); }, {0}},
        {"lock", REMOTEACTION::LockCmdUI, [] { return Pack({I(1)}); }, {1}},
        {"command states", REMOTEACTION::UpdateCmdUI, [] { return Pack({I(1)}); }, {0}},
        {"command states posted", REMOTEACTION::UpdateCmdUI, [] { return Pack({I(0)}); }, {0}},
        {"reboot", REMOTEACTION::RebootReceiver, [] { return nullptr; }, {0}},
        {"preparing", REMOTEACTION::IsRecordingPreparing, [] { return nullptr; }, {0, 0}},
        {"item busy", REMOTEACTION::IsDiplayItemEnabled, [] { return Pack({I(11)}); }, {0, 0}},
        {"reload",
         REMOTEACTION::PluginReloadParams,
         [] {
             return Pack({I(1), I(0)});
         },
         {0}},
        {"mode",
         REMOTEACTION::SetReceiverMode,
         [] {
             return Pack({I(1), I(0), I(0), I(1)});
         },
         {0}},
        {"channel",
         REMOTEACTION::SetCurrentSelectedChannel,
         [] {
             return Pack({T(u"1:0:1:2B66"), I(1)});
         },
         {1}},
        {"channel none",
         REMOTEACTION::SetCurrentSelectedChannel,
         [] {
             // A null text is valid input: the call succeeds and answers 0. The channel stored by
             // the case before it stays, as the check after the loop shows.
             return Pack({NullText(), I(0)});
         },
         {0}},
        {"content item",
         REMOTEACTION::SetContentItemChanged,
         [] {
             return Pack({T(u"item-7"), I(2)});
         },
         {0}},
        {"recording true",
         REMOTEACTION::SetApplicationProperty,
         [] {
             return Pack({I(1), Bool(-1)});
         },
         {1}},
        {"other property",
         REMOTEACTION::SetApplicationProperty,
         [] {
             // Another property number with the same true value is answered with 0, and the
             // recording flag set by the case before stays set.
             return Pack({I(2), Bool(-1)});
         },
         {0}},
        {"woken", REMOTEACTION::SetReceiverWakedUp, [] { return Pack({I(1)}); }, {0}},
        {"shut down", REMOTEACTION::SetReceiverShutDown, [] { return nullptr; }, {0}},
        // Nothing changes without a frame.
        {"receiver type", REMOTEACTION::SetReceiverTypeAndNotifyPlugins, [] { return Pack({I(3)}); }, {0}},
        {"popup",
         REMOTEACTION::Popup,
         [] {
             // Six inputs give one result, so the count check in the loop would notice input
             // elements left in the array.
             return Pack({I(5), I(0), I(1), I(10), I(20), I(0)});
         },
         {0}},
        {"pending",
         REMOTEACTION::SetRecordingIsPending,
         [] {
             return Pack({I(1), T(u"soon")});
         },
         {0}},
        // The live-window settings are saved: the save's result.
        {"shut down request", REMOTEACTION::ShutDown, [] { return Pack({I(1)}); }, {1}},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        SAFEARRAY* params = c.make();
        ASSERT_EQ(OnWorker(app, c.action, &params), S_OK);
        // Stops the test on a wrong count, before the loop below reads elements that might not
        // exist.
        ASSERT_EQ(CCoreTools::GetSafeArrayParamCount(params), static_cast<LONG>(c.ints.size()));
        for (size_t i = 0; i < c.ints.size(); ++i) EXPECT_EQ(ElementInt(&params, static_cast<LONG>(i)), c.ints[i]);
        CCoreTools::DestroySafeArray(&params);
    }
    // The table locks once and does not unlock, so one lock remains.
    EXPECT_EQ(app.m_CmdUILockCounter.GetCount(), 1);
    EXPECT_EQ(app.m_strCurrentSelectedChannel, CString(u"1:0:1:2B66"));
    EXPECT_EQ(app.m_nCurrentSelectedChannelMode, 1);
    // Stored even without a frame, only not broadcast.
    EXPECT_EQ(app.m_strContentItemID, CString(u"item-7"));
    EXPECT_EQ(app.m_nContentItemUpdateMode, 2);
    EXPECT_TRUE(app.m_bRecording);
    EXPECT_FALSE(app.m_bReceiverWakedUp);
    EXPECT_NE(app.m_nBoxType, 3);

    // A boolean of 1 is not VARIANT_TRUE: the flag is cleared.
    SAFEARRAY* params = Pack({I(1), Bool(1)});
    // The loop left m_bRecording set, so finding it false afterwards shows that this call cleared
    // it.
    ASSERT_EQ(OnWorker(app, REMOTEACTION::SetApplicationProperty, &params), S_OK);
    EXPECT_FALSE(app.m_bRecording);
    CCoreTools::DestroySafeArray(&params);

    // A content item ID longer than its field in the plug-ins' block stays inside it.
    const CString longId(u'x', 1000);
    params = Pack({T(longId), I(1)});
    ASSERT_EQ(OnWorker(app, REMOTEACTION::SetContentItemChanged, &params), S_OK);
    CCoreTools::DestroySafeArray(&params);
    auto block = std::make_unique<tagBASEPARAM>();
    app.CopyBaseParam(*block);
    // The 1000 characters are cut to fill the field up to its last place, which keeps the
    // terminator: a field of N characters holds N - 1 of text.
    EXPECT_EQ(std::char_traits<char16_t>::length(block->szContentItemID), std::size(block->szContentItemID) - 1);

    // Recording state: flag, title, answered.
    params = nullptr;
    ASSERT_EQ(OnWorker(app, REMOTEACTION::IsRecording, &params), S_OK);
    ASSERT_EQ(CCoreTools::GetSafeArrayParamCount(params), 3);
    EXPECT_EQ(ElementInt(&params, 0), 0);
    EXPECT_EQ(ElementText(&params, 1), CString(u""));
    EXPECT_EQ(ElementInt(&params, 2), 0);
    CCoreTools::DestroySafeArray(&params);
}

namespace {

class RemoteCallLoopTest : public AppRunFixture {
protected:
    // The reader's state is static and outlives a test, so a quit flag or other state from an
    // earlier run is reset before this one, and again in the destructor.
    RemoteCallLoopTest()
    {
        CNHttpReader::ResetAppQuit();
        CNHttpReader::Reset();
    }
    ~RemoteCallLoopTest() override { CNHttpReader::Reset(); }
    void Seed(uint16_t port) { SeedReceiver(port); }
};

// The preset hr also serves lookups: got[name] creates a default Answer for a call that was not
// made, and E_UNEXPECTED then fails the check.
struct Answer {
    HRESULT hr = E_UNEXPECTED;
    std::vector<LONG> ints;
};
// Takes over params: the call replaces the array through the local pointer, the results are copied
// out, and the new array is destroyed here. Texts and other non-int results are listed as -1.
Answer Call(CQanvisApp& app, int action, SAFEARRAY* params)
{
    Answer a;
    a.hr = app.RemoteExecute(action, &params);
    const LONG n = CCoreTools::GetSafeArrayParamCount(params);
    for (LONG i = 0; i < n; ++i) a.ints.push_back(ElementInt(&params, i));
    CCoreTools::DestroySafeArray(&params);
    return a;
}
}  // namespace

// A plug-in's worker calls while the program's loop runs: the frame answers, window work runs on
// the UI thread, and the program still quits normally.
TEST_F(RemoteCallLoopTest, ActionsFromAWorkerWhileTheLoopRuns)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // The port is known only once the simulator has started, and it must be stored before Run so
    // that the program connects to it at start-up.
    SeedReceiver(sim.Port());
    // Declared outside Run and joined after it. Joining inside the loop would block the UI thread
    // that the worker's calls depend on.
    std::thread worker;
    // Written by the worker alone and read only after the join, so it needs no lock.
    std::map<std::string, Answer> got;
    std::atomic<int> handOverOnUi{-1};
    double storedTime = 0;
    int boxType = -1, tvBouquets = -1;
    CString pendingTitle;
    BOOL pending = FALSE;
    QTimer poll;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        // Once the start-up is over and the frame is free again.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const std::vector<CString> steps = app.GetStepTrace();
            // Waits until "started" is the latest step. The joinable test keeps a further tick
            // from starting a second worker; assigning to a thread that is still joinable would
            // end the process.
            if (steps.empty() || steps.back() != CString(u"started") || worker.joinable()) return;
            poll.stop();
            worker = std::thread([&] {
                got["watchdog on"] =
                    Call(app, REMOTEACTION::PluginEnableDisplayItem, Pack({I(10), I(1), NullText(), I(1)}));
                got["busy"] = Call(app, REMOTEACTION::IsDiplayItemEnabled, Pack({I(11)}));
                got["command states"] = Call(app, REMOTEACTION::UpdateCmdUI, Pack({I(1)}));
                got["command states posted"] = Call(app, REMOTEACTION::UpdateCmdUI, Pack({I(0)}));
                got["channel switched"] = Call(app, REMOTEACTION::PluginNotifyMsg, Pack({I(0), I(1)}));
                got["other notice"] = Call(app, REMOTEACTION::PluginNotifyMsg, Pack({I(0), I(2)}));
                got["time"] = Call(app, REMOTEACTION::SetReceiverTime, Pack({D(47000.5)}));
                // The same time to the second changes nothing and answers 1.
                got["same time"] = Call(app, REMOTEACTION::SetReceiverTime, Pack({D(47000.5 + 0.1 / 86400)}));
                got["reload"] = Call(app, REMOTEACTION::PluginReloadParams, Pack({I(1), I(0)}));
                got["content"] = Call(app, REMOTEACTION::SetContentItemChanged, Pack({T(u"item-9"), I(3)}));
                got["same mode"] = Call(app, REMOTEACTION::SetReceiverMode, Pack({I(0), I(0), I(0), I(0)}));
                // The callable reports the thread it runs on. The answer is 1 only if it really
                // ran on the UI thread; a hand-over that was not taken gives 0.
                handOverOnUi =
                    static_cast<int>(app.RunOnUiThread([] { return static_cast<LRESULT>(AfxIsUiThread()); }));
                // The receiver answered at the start, so it counts as woken: standby is a change,
                // and waking it again is one too.
                got["standby"] = Call(app, REMOTEACTION::SetReceiverWakedUp, Pack({I(0)}));
                got["woken"] = Call(app, REMOTEACTION::SetReceiverWakedUp, Pack({I(1)}));
                got["woken again"] = Call(app, REMOTEACTION::SetReceiverWakedUp, Pack({I(1)}));
                got["unknown"] = Call(app, 19, Pack({I(1)}));
                got["popup no menu"] = Call(app, REMOTEACTION::Popup, Pack({I(0), I(0), I(0), I(10), I(20), I(0)}));
                got["pending"] = Call(app, REMOTEACTION::SetRecordingIsPending, Pack({I(1), T(u"Match of the day")}));
                // Read directly after the call, while the app still exists; the members cannot be
                // read once Run has returned.
                pendingTitle = app.m_strRecordingTitle;
                pending = app.m_bRecordingPending;
                got["receiver type"] = Call(app, REMOTEACTION::SetReceiverTypeAndNotifyPlugins, Pack({I(3)}));
                boxType = app.m_nBoxType;
                tvBouquets = static_cast<int>(app.m_TVBouquets.GetCount());
                {
                    // The time is read under its lock, and the inner block releases the lock
                    // before the exit is posted.
                    CLocalAutoMutex lock(&app.m_ReceiverTimeLock);
                    storedTime = app.m_dtReceiverTime;
                }
                // Must stay the last statement of the worker: once the exit is posted the loop can
                // end, and app must not be used after that. Posting returns without waiting for
                // the UI thread.
                app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
            });
        });
        poll.start(20);
    });
    // If the start-up did not reach "started" there is no thread, and joining an empty one would
    // throw. Otherwise the join has to come before the results are read.
    if (worker.joinable()) worker.join();
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    // The first "busy" value is copied from the answer itself, so only the second, 1, is really
    // checked; an empty answer is compared with {-1, 1} and fails. Calls missing from this table
    // are checked one by one below.
    const std::map<std::string, std::vector<LONG>> want = {
        {"watchdog on", {1}},
        {"busy", {got["busy"].ints.empty() ? -1 : got["busy"].ints[0], 1}},
        {"time", {1}},
        {"same time", {1}},
        {"reload", {1}},
        {"content", {1}},
        {"command states", {0}},
        {"command states posted", {1}},
        {"channel switched", {1}},
        {"other notice", {0}},
        {"same mode", {0}},
        {"standby", {1}},
        {"woken", {1}},
        {"woken again", {0}},
        {"popup no menu", {0}},
    };
    for (const auto& [name, ints] : want) {
        SCOPED_TRACE(name);
        EXPECT_EQ(got[name].hr, S_OK);
        EXPECT_EQ(got[name].ints, ints);
    }
    EXPECT_EQ(got["unknown"].hr, E_NOINTERFACE);
    EXPECT_EQ(handOverOnUi, 1);
    EXPECT_EQ(got["receiver type"].hr, S_OK);
    EXPECT_EQ(got["pending"].ints, std::vector<LONG>{1});
    EXPECT_TRUE(pending);
    EXPECT_EQ(pendingTitle, CString(u"Match of the day"));
    EXPECT_EQ(boxType, 3);
    EXPECT_EQ(tvBouquets, 0);
    EXPECT_DOUBLE_EQ(storedTime, 47000.5);
}

// A hand-over that the UI thread never takes is bounded; after the exit it answers 0 at once.
TEST(RemoteCallTest, HandOverIsBoundedAndClosedAtExit)
{
    TestRegistry registry;
    CQanvisApp app;
    std::atomic<bool> ran{false};
    LRESULT result = -1;
    std::thread worker([&] {
        // The test thread sits in join and runs no message loop, so nothing takes the callable and
        // the limit of 200 ends the wait. A callable that did run would set ran and give 7.
        result = app.RunOnUiThread(
            [&] {
                ran = true;
                return LRESULT(7);
            },
            200);
    });
    worker.join();
    EXPECT_EQ(result, 0);
    app.CloseUiHandOvers();
    // This call passes no limit, so the test counts on the closed hand-over returning by itself.
    // Reusing worker is allowed because it was joined above.
    worker = std::thread([&] {
        result = app.RunOnUiThread([&] {
            ran = true;
            return LRESULT(7);
        });
    });
    worker.join();
    EXPECT_EQ(result, 0);
    // Covers both calls: neither the one that timed out nor the one made after closing may have
    // run its callable.
    EXPECT_FALSE(ran);
}
