/*
 * Sends numbered display items to the main window of a running program, from a worker thread as a
 * plug-in would, with a simulated receiver behind it. RunWorker starts the program and the thread.
 * The worker passes each item to MessageDisplayIten, either sent, which waits for the window's
 * answer, or posted, which does not. On then looks at the resulting state on the UI thread.
 * Answers are collected in the test's locals and mostly compared after the program has ended. The
 * live-TV entry points are shared by the whole process, so the fixture empties them before each
 * test and puts the real ones back afterwards.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include <functional>
#include <thread>

#include "AppRun.h"
#include "CoreTools.h"
#include "DisplayItem.h"
#include "FrameCallbacks.h"
#include "HibernateShutdown.h"
#include "LocalAutoMutex.h"
#include "MainFrame.h"
#include "NHttpReader.h"
#include "Profile.h"
#include "ReceiverSim.h"

namespace {
class DisplayItemTest : public AppRunFixture {
protected:
    DisplayItemTest()
    {
        // The reader is reset through static calls because its state belongs to the process and
        // would otherwise carry over from a program run by an earlier test.
        CNHttpReader::ResetAppQuit();
        CNHttpReader::Reset();
        // The table runs without a live window; the live window's own tests send item 4 for real.
        QanvisSetLiveTVEntries({});
    }
    ~DisplayItemTest() override
    {
        CNHttpReader::Reset();
        // Puts the real live window back for later tests in the same process. It also drops the
        // recording entries that the last test installs.
        QanvisSetLiveTVEntries(QanvisLiveWindowEntries());
    }
    // Runs `work` on a worker once the start-up is over, then quits the program.
    AppRunResult RunWorker(std::function<void(CQanvisApp&)> work)
    {
        // Lives outside the callback because it must outlast it: destroying a thread that is still
        // joinable ends the process.
        std::thread worker;
        AppRunResult r = RunAfterStartup([&](CQanvisApp& app) {
            // The callback only starts the thread and returns. The UI thread has to be free to run
            // its loop, since `work` sends it messages and waits for the answers.
            worker = std::thread([&] {
                work(app);
                // Posted, so the worker does not wait for the program's end, and only after `work`
                // has returned, so the window is still there for every item.
                app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
            });
        });
        // If the callback never ran there is no thread to join. Joining before the return also
        // makes everything the worker wrote visible to the test.
        if (worker.joinable()) worker.join();
        return r;
    }
};

// Valid only while the main window exists and is a CMainFrame; otherwise the cast gives null and
// this dereferences it.
CMainFrame& Frame(CQanvisApp& app) { return *dynamic_cast<CMainFrame*>(app.m_pMainWnd); }
// The tests use pane 0 for the status text, 3 for the channel name and 4 for the HD mark. Call it
// on the UI thread, from within a check.
CString Pane(CQanvisApp& app, int n) { return Frame(app).GetStatusBar().GetPaneText(n); }

// One item with what it should answer and leave behind (checked on the UI thread).
struct ItemCase {
    const char* name;
    // A plain int rather than the enumeration, so that the table can also hold numbers that no
    // item answers to, such as 41 or -3.
    int item;
    int value;
    const char16_t* text;  // null: none
    // The answer when the item is sent. A posted item answers 1 whatever stands here.
    int want;
    // Null where only the answer is tested; the state then counts as met.
    std::function<bool(CQanvisApp&)> check;
};

bool On(CQanvisApp& app, std::function<bool(CQanvisApp&)> check)
{
    // Windows and program state belong to the UI thread, so the worker hands the check over and
    // waits. The bool travels as 1 or 0, and only exactly 1 counts as met.
    return app.RunOnUiThread([&] { return static_cast<LRESULT>(check(app)); }, 10000) == 1;
}
}  // namespace

// Every item sent from a plug-in's worker while the program's loop runs against a receiver: the
// answer, the state it leaves, and its record freed. Then the same items posted.
TEST_F(DisplayItemTest, TableSentAndPostedFromAWorker)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    SeedReceiver(sim.Port());
    // The order of the rows matters, as later ones build on the state of earlier ones. "refresh
    // HD" expects the mark that "HD" has set, "radio history" the name from "radio channel name",
    // and "close lock down" takes back the count of "close lock up". Insert or move rows with that
    // in mind.
    const std::vector<ItemCase> cases = {
        {"network LED on", 1, 1, nullptr, 1,
         [](CQanvisApp& a) { return Frame(a).GetNetworkLED().IsBlinking() == TRUE; }},
        {"network LED off", 1, 0, nullptr, 1, [](CQanvisApp& a) { return !Frame(a).GetNetworkLED().IsBlinking(); }},
        {"record LED on", 2, 1, nullptr, 1, [](CQanvisApp& a) { return Frame(a).GetRecordLED().IsBlinking() == TRUE; }},
        {"record LED off", 2, 0, nullptr, 1, [](CQanvisApp& a) { return !Frame(a).GetRecordLED().IsBlinking(); }},
        {"AC3", 3, 1, nullptr, 1, [](CQanvisApp& a) { return a.m_bAC3 == 1; }},
        {"live TV without a live window", 4, 1, nullptr, 0, nullptr},
        {"live TV stop without one", 4, 0, nullptr, 0, nullptr},
        {"close live TV", 5, 0, nullptr, 1, nullptr},
        {"status message", 6, 0, u"Recording starts", 1,
         [](CQanvisApp& a) { return Pane(a, 0) == CString(u"Recording starts"); }},
        {"close lock up", 9, 0, nullptr, 1, [](CQanvisApp& a) { return a.m_CloseLockCounter.GetCount() == 1; }},
        {"close lock down", 9, 1, nullptr, 1, [](CQanvisApp& a) { return a.m_CloseLockCounter.GetCount() <= 0; }},
        {"watchdog off", 10, 0, nullptr, 1, nullptr},
        {"watchdog on", 10, 1, nullptr, 1, nullptr},
        {"busy", 11, 1, nullptr, 1, [](CQanvisApp& a) { return Frame(a).IsBusy() == TRUE; }},
        {"not busy", 11, 0, nullptr, 1, [](CQanvisApp& a) { return !Frame(a).IsBusy(); }},
        {"stereo", 12, 1, nullptr, 1, [](CQanvisApp& a) { return a.m_bStereo == 1; }},
        {"HD", 13, 1, nullptr, 1, [](CQanvisApp& a) { return a.m_bHD == 1 && Pane(a, 4) == CString(u"   HD"); }},
        {"refresh HD", 24, 0, nullptr, 1, [](CQanvisApp& a) { return Pane(a, 4) == CString(u"   HD"); }},
        {"TV channel name", 14, 0, u"Das Erste HD", 1,
         [](CQanvisApp& a) {
             // The stored name must match exactly, while the pane only has to contain it.
             return a.m_strTVChannelName == CString(u"Das Erste HD") && Pane(a, 3).Find(u"Das Erste HD") >= 0;
         }},
        {"radio channel name", 14, 1, u"Bayern 3", 1,
         [](CQanvisApp& a) { return a.m_strRadioChannelName == CString(u"Bayern 3"); }},
        {"channel name none", 14, 0, nullptr, 1,
         [](CQanvisApp& a) { return a.m_strTVChannelName.IsEmpty() && Pane(a, 3) == CQanvisApp::LoadAppString(163); }},
        {"sub-channels", 15, 1, nullptr, 1, [](CQanvisApp& a) { return a.m_bSubChannelsExist == 1; }},
        {"TV channel ID", 16, 0, u"1:0:19:283D:3FB:1:C00000:0:0:0:", 1,
         [](CQanvisApp& a) { return a.m_strTVChannelID == CString(u"1:0:19:283D:3FB:1:C00000:0:0:0:"); }},
        {"radio channel ID", 16, 1, u"1:0:2:6F36:431:1:C00000:0:0:0:", 1,
         [](CQanvisApp& a) { return a.m_strRadioChannelID == CString(u"1:0:2:6F36:431:1:C00000:0:0:0:"); }},
        {"status text", 18, 0, u"Reading the guide", 1,
         [](CQanvisApp& a) { return Pane(a, 0) == CString(u"Reading the guide"); }},
        {"status text empty", 18, 0, u"", 1, [](CQanvisApp& a) { return Pane(a, 0) == Frame(a).GetIdleStatusText(); }},
        {"connection timer", 19, 1, nullptr, 1, nullptr},
        {"connection timer off", 19, 0, nullptr, 1, nullptr},
        {"offline icons", 20, 1, nullptr, 1,
         [](CQanvisApp& a) { return Frame(a).GetWindowIcon() == Frame(a).GetOfflineIcon(); }},
        {"normal icons", 20, 0, nullptr, 1,
         [](CQanvisApp& a) { return Frame(a).GetWindowIcon() == Frame(a).GetNormalIcon(); }},
        {"frame value", 21, 7, nullptr, 1, nullptr},
        {"radio bouquet", 23, 1, u"1:7:2:0:0:0:0:0:0:0:FROM BOUQUET \"userbouquet.radio\" ORDER BY bouquet", 1,
         [](CQanvisApp& a) { return a.m_strRadioBouquetID.Find(u"userbouquet.radio") >= 0; }},
        {"progress", 25, 1, u"42", 1,
         [](CQanvisApp& a) {
             // The position comes from the text, the value only shows or hides the bar. Text that
             // is not wholly a number gives 0, so "4x2" in the next row must not end up as 4.
             return Frame(a).GetProgressCtrl().IsWindowVisible() && Frame(a).GetProgressCtrl().GetPos() == 42;
         }},
        {"progress not a number", 25, 1, u"4x2", 1,
         [](CQanvisApp& a) { return Frame(a).GetProgressCtrl().GetPos() == 0; }},
        {"progress hidden", 25, 0, nullptr, 1,
         [](CQanvisApp& a) { return !Frame(a).GetProgressCtrl().IsWindowVisible(); }},
        {"system suspend", 26, 0, nullptr, 1, [](CQanvisApp& a) { return a.m_CloseLockCounter.GetCount() <= 0; }},
        {"status progress", 28, 1, u"61", 1, [](CQanvisApp& a) { return Frame(a).GetProgressCtrl().GetPos() == 61; }},
        {"status progress hidden", 28, 0, nullptr, 1,
         [](CQanvisApp& a) {
             // Hiding also takes the position back to 0; the row before left it at 61.
             return !Frame(a).GetProgressCtrl().IsWindowVisible() && Frame(a).GetProgressCtrl().GetPos() == 0;
         }},
        {"satellite index", 29, 0, u"192", 1, [](CQanvisApp& a) { return a.m_strSatIdx == CString(u"192"); }},
        {"preparing", 31, 1, nullptr, 1, [](CQanvisApp& a) { return a.m_bRecordingPreparing == TRUE; }},
        {"not preparing", 31, 0, nullptr, 1, [](CQanvisApp& a) { return !a.m_bRecordingPreparing; }},
        {"radio history", 32, 1, nullptr, 1,
         [](CQanvisApp& a) {
             // The newest entry is at the end. The count is tested first because an empty list
             // would make the index -1.
             return a.m_ChannelHistory.m_RadioHistory.GetCount() >= 1 &&
                    a.m_ChannelHistory.m_RadioHistory.GetAt(a.m_ChannelHistory.m_RadioHistory.GetCount() - 1)
                            ->GetName() == CString(u"Bayern 3");
         }},
        {"alive timer", 34, 1, nullptr, 1, nullptr},
        {"alive timer off", 34, 0, nullptr, 1, nullptr},
        {"statistics", 35, 1, nullptr, 1, nullptr},
        {"statistics off", 35, 0, nullptr, 1, nullptr},
        {"live wait cursor without a live window", 36, 1, nullptr, 0, nullptr},
        {"remark channel", 37, 1, nullptr, 1, nullptr},
        // Allowed again, hibernation is what the session says it is.
        {"hibernate", 38, 1, nullptr, 1,
         [](CQanvisApp& a) { return a.GetMainFrame()->IsHibernateAvail() == CHibernateShutdown().IsHibernateAvail(); }},
        {"no hibernate", 38, 0, nullptr, 1, [](CQanvisApp& a) { return !a.GetMainFrame()->IsHibernateAvail(); }},
        {"tray busy", 40, 1, nullptr, 1, nullptr},
        {"tray idle", 40, 0, nullptr, 1, nullptr},
        {"8", 8, 1, nullptr, 0, nullptr},
        {"22", 22, 1, nullptr, 0, nullptr},
        {"33", 33, 1, nullptr, 0, nullptr},
        {"41", 41, 1, nullptr, 0, nullptr},
        {"0", 0, 1, nullptr, 0, nullptr},
        {"negative", -3, 1, nullptr, 0, nullptr},
    };
    // The start values are ones that fail: no row wants the answer -1, so a row the worker never
    // reached is reported.
    struct Got {
        int sent = -1;
        bool sentState = false;
        bool postedState = false;
    };
    // Sized before the worker starts and never resized. The worker writes by index and the test
    // reads only after the join, so no lock is needed.
    std::vector<Got> got(cases.size());
    long outstanding = -1;
    // The start values must fail as well: the check at the end wants the second to be one less
    // than the first, and -9 is not one less than -9.
    std::pair<int, int> watchdog{-9, -9};
    const AppRunResult r = RunWorker([&](CQanvisApp& app) {
        const HWND hFrame = app.m_pMainWnd->GetSafeHwnd();
        // First pass, sent: the call returns once the window has handled the item, so its state
        // can be checked right away.
        for (size_t i = 0; i < cases.size(); ++i) {
            const ItemCase& c = cases[i];
            got[i].sent =
                CCoreTools::MessageDisplayIten(hFrame, static_cast<_tagDISPLAY_ITEM>(c.item), c.value, c.text, TRUE);
            got[i].sentState = !c.check || On(app, c.check);
        }
        // Posted: each answers at once; the state follows once the UI thread has had it.
        for (size_t i = 0; i < cases.size(); ++i) {
            const ItemCase& c = cases[i];
            if (c.item == DISPLAY_ITEM_CLOSE_LOCK) continue;  // posted twice it would count twice
            // The answer 1 comes before the window has looked at the item, so even the unknown 41,
            // which answers 0 when sent, gives 1 here.
            EXPECT_EQ(
                CCoreTools::MessageDisplayIten(hFrame, static_cast<_tagDISPLAY_ITEM>(c.item), c.value, c.text, FALSE),
                1);
            // Checked before the next row is posted, because a later row often undoes this one, as
            // "busy" and "not busy" do.
            got[i].postedState = !c.check || On(app, c.check);
        }
        // Item 27 answers the counter after the change.
        const int up = CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_RECEIVER_ALIVE_WATCHDOG, 1, nullptr, TRUE);
        // Only the difference is tested, so the count may start anywhere: if switching on answers
        // 3, switching off has to answer 2.
        watchdog = {up, CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_RECEIVER_ALIVE_WATCHDOG, 0, nullptr, TRUE)};
        // Asked on the UI thread after all items, sent and posted. A count of 0 then means that
        // every item's record has been freed, including those of unknown items.
        outstanding = static_cast<long>(app.RunOnUiThread([] { return CCoreTools::DisplayItemsOutstanding(); }));
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(got[i].sent, cases[i].want);
        EXPECT_TRUE(got[i].sentState);
        // The close lock was left out of the posted pass, so its flag is still false and must not
        // be tested.
        if (cases[i].item != DISPLAY_ITEM_CLOSE_LOCK) EXPECT_TRUE(got[i].postedState);
    }
    EXPECT_EQ(outstanding, 0);
    EXPECT_EQ(watchdog.second, watchdog.first - 1);
}

// The receiver leaves and comes back: item 17 clears the picture of it, then reads it again.
TEST_F(DisplayItemTest, ReceiverOfflineAndBackOnline)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    SeedReceiver(sim.Port());
    // Both start as false and turn true only if the worker's checks hold.
    bool cleared = false, back = false;
    int offAnswer = -1, onAnswer = -1, historyAnswer = -1;
    const AppRunResult r = RunWorker([&](CQanvisApp& app) {
        const HWND hFrame = app.m_pMainWnd->GetSafeHwnd();
        offAnswer = CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_RECEIVER_ONLINE, 0, nullptr, TRUE);
        // Going offline must clear the IDs, the box type and the sound flag together, and the
        // panes fall back to their texts from the resources. Pane 3 shows the same text as in the
        // table when there is no channel name.
        cleared = On(app, [](CQanvisApp& a) {
            return !a.m_bReceiverConnected && a.m_nBoxType == 0 && a.m_strTVChannelID.IsEmpty() &&
                   a.m_strTVBouquetID.IsEmpty() && a.m_strRadioBouquetID.IsEmpty() && !a.m_bAC3 &&
                   Pane(a, 2) == CQanvisApp::LoadAppString(160) && Pane(a, 3) == CQanvisApp::LoadAppString(163);
        });
        onAnswer = CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_RECEIVER_ONLINE, 1, nullptr, TRUE);
        back = On(app, [](CQanvisApp& a) {
            // The step before emptied these values, so finding them filled proves they were read
            // from the receiver again and are not leftovers.
            return a.m_bReceiverConnected && a.m_nBoxType != 0 && !a.m_strTVChannelID.IsEmpty();
        });
        // The TV channel now goes into the TV history.
        historyAnswer = CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_CHANNEL_HISTORY, 0, nullptr, TRUE);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(offAnswer, 1);
    EXPECT_TRUE(cleared);
    EXPECT_EQ(onAnswer, 1);
    EXPECT_TRUE(back);
    EXPECT_EQ(historyAnswer, 1);
}

// Items 4, 11 and 36 reach a live window through the live-TV module's entry points.
TEST_F(DisplayItemTest, LiveWindowItemsUseTheLiveTVEntries)
{
    // Static, like the window below, because the entry functions capture nothing and can still
    // reach it. It keeps its content if the test runs again, hence the clear.
    static std::vector<std::string> calls;
    calls.clear();
    // The test never creates a real window for it. It only lends its address, which startStreaming
    // compares.
    static CWnd fakeLive;
    QanvisLiveTVEntries e;
    // Records the call and reports success but sets no live window, which is why the test sets the
    // pointer itself further down.
    e.create = [] {
        calls.push_back("create");
        return TRUE;
    };
    e.kill = [] { calls.push_back("kill"); };
    e.startStreaming = [](CWnd* w, BOOL) {
        // "start?" would show in the comparison at the end that streaming was started on some
        // other window.
        calls.push_back(w == &fakeLive ? "start" : "start?");
        return TRUE;
    };
    e.stopStreaming = [](CWnd*) {
        calls.push_back("stop");
        return TRUE;
    };
    e.enableWaitCursor = [](CWnd*, BOOL on) { calls.push_back(on ? "wait" : "nowait"); };
    e.fitPicture = [](CWnd*) { calls.push_back("fit"); };
    // Installed before the program runs, in place of the empty entries from the fixture. With
    // those, items 4 and 36 answer 0 in the table above.
    QanvisSetLiveTVEntries(e);
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    SeedReceiver(sim.Port());
    std::vector<int> answers;
    const AppRunResult r = RunWorker([&](CQanvisApp& app) {
        const HWND hFrame = app.m_pMainWnd->GetSafeHwnd();
        // No live window: item 4 opens one.
        answers.push_back(CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_LIVE_TV, 1, nullptr, TRUE));
        // Stands in for an opened live window. The pointer is changed on the UI thread and under
        // its lock, as other threads may read it.
        app.RunOnUiThread([&] {
            CLocalAutoMutex lock(&app.m_LiveWindowLock);
            app.m_pMiniTV = &fakeLive;
            return LRESULT(1);
        });
        // With a window present, starting gives wait, start, fit, nowait: the wait cursor encloses
        // the work. Stopping gives wait, stop, nowait. Item 36 adds a single wait, and closing
        // adds kill.
        answers.push_back(CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_LIVE_TV, 1, nullptr, TRUE));
        answers.push_back(CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_LIVE_TV, 0, nullptr, TRUE));
        answers.push_back(CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_LIVE_TV_WAIT_CURSOR, 1, nullptr, TRUE));
        answers.push_back(CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_CLOSE_LIVE_TV, 0, nullptr, TRUE));
        app.RunOnUiThread([&] {
            CLocalAutoMutex lock(&app.m_LiveWindowLock);
            app.m_pMiniTV = nullptr;
            return LRESULT(1);
        });
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(answers, (std::vector<int>{1, 1, 1, 1, 1}));
    // The order counts as much as the calls: one from opening, four from starting, three from
    // stopping, then one each for the wait cursor and closing, ten in all.
    EXPECT_EQ(calls, (std::vector<std::string>{"create", "wait", "start", "fit", "nowait", "wait", "stop", "nowait",
                                               "wait", "kill"}));
}
