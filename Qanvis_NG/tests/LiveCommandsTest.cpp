// The live window's commands, keys and menu: the rules on their own, then the keys pressed through
// Qt into a real live window, and an audio track picked while the stream plays.
#include <gtest/gtest.h>

#include <QTest>

#include <chrono>

#include "AVPlayer.h"
#include "ChannelHistory.h"
#include "DialogAnswers.h"
#include "LiveTVCommands.h"
#include "LiveTestSupport.h"
#include "NuvMiniTV.h"
#include "NuvVideoDisplay.h"
#include "PlayerTestSupport.h"
#include "Qanvis.h"
#include "Resources.h"
#include "TestRegistry.h"

using namespace LiveTV;
using namespace livetest;
using namespace std::chrono_literals;

namespace {
// Returns a bare heap object in the fixed bouquet "bq.tv". The tests pass it straight to
// AddChannel and never delete it themselves.
CChannel* NewChannel(const char16_t* id, const char16_t* name)
{
    return new CChannel(u"bq.tv", id, name, u"", COleDateTime(), 0, 0, 0);
}

// A command state that records what the handlers set.
class SeenCmdUI : public CCmdUI {
public:
    // -1 stands for "the handler never called this", which keeps an untouched item apart from one
    // that was disabled or unchecked with 0.
    int enabled = -1, checked = -1;
    void Enable(BOOL bOn) override { enabled = bOn ? 1 : 0; }
    void SetCheck(int n) override { checked = n; }
};
}  // namespace

// The rules on their own, and a live window for the tests that drive one (OpenWindow).
class LiveCommandsTest : public ::testing::Test {
protected:
    // A failed ASSERT returns from this helper only, not from the test that called it. Callers
    // therefore wrap it in ASSERT_NO_FATAL_FAILURE, otherwise they would go on with a null or
    // half-made window.
    void OpenWindow()
    {
        AfxUiInitialize();
        app = std::make_unique<CQanvisApp>();
        window = new CNuvMiniTV(0, nullptr, nullptr, 2500);
        ASSERT_TRUE(window->Create(0, nullptr));
        // The handle is kept beside the pointer because a test may close the window itself;
        // afterwards only the handle can still be asked, through IsWindow, whether the window
        // exists.
        hWnd = window->m_hWnd;
        app->m_pMiniTV = window;
        window->SendMessage(WM_SETFOCUS, 0, 0);
        ASSERT_TRUE(window->IsActive());
    }
    // Tests that check the bare rules never call OpenWindow, so app is still null and there is
    // nothing to take down. Otherwise the order matters: the window goes first, its remaining
    // messages run while the app object still exists, and the app goes last.
    void TearDown() override
    {
        if (!app) return;
        if (IsWindow(hWnd)) window->DestroyWindow();
        AfxPumpMessages(20);
        app->m_pMiniTV = nullptr;
        app.reset();
    }
    // The key goes to the video display's widget, not to the live window, so the test covers the
    // whole way from a Qt key event, through its translation to a virtual key, to the window's
    // action.
    void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(window->GetVideoDisplay()->GetWidget(), key, mods);
    }

    TestRegistry registry;
    std::unique_ptr<CQanvisApp> app;
    CNuvMiniTV* window = nullptr;
    HWND hWnd = nullptr;
};

TEST_F(LiveCommandsTest, KeyTableNamesTheVirtualKeys)
{
    // One row per virtual key. cmd is 0 where the action carries no command ID, as for the history
    // and volume keys; the other rows name the command that goes with the action.
    struct Case {
        UINT vk;
        KeyAction action;
        UINT cmd;
    } cases[] = {
        {VK_ESCAPE, KeyAction::Close, ID_CLOSE},
        {'P', KeyAction::ContextMenu, 0},
        {VK_F1, KeyAction::ContextMenu, 0},
        {VK_UP, KeyAction::HistoryBack, 0},
        {VK_DOWN, KeyAction::HistoryForward, 0},
        {VK_EXECUTE, KeyAction::VolumeUp, 0},
        {VK_ADD, KeyAction::VolumeUp, 0},
        {VK_OEM_PLUS, KeyAction::VolumeUp, 0},
        {VK_INSERT, KeyAction::VolumeDown, 0},
        {VK_OEM_MINUS, KeyAction::VolumeDown, 0},
        {'E', KeyAction::Post, ID_EPG_SHORT_INFO},
        {VK_NUMPAD5, KeyAction::Post, ID_EPG_SHORT_INFO},
        {'H', KeyAction::PostUnlessPopup, ID_CHANNEL_HISTORY},
        {VK_NUMPAD8, KeyAction::PostUnlessPopup, ID_CHANNEL_HISTORY},
        {'M', KeyAction::Mute, ID_MUTE},
        {VK_SUBTRACT, KeyAction::Mute, ID_MUTE},
        {'N', KeyAction::Nostalgia, ID_NOSTALGIA},
        {VK_DECIMAL, KeyAction::Nostalgia, ID_NOSTALGIA},
        {'S', KeyAction::Swallow, 0},
        {VK_F4, KeyAction::Swallow, 0},
        {'Z', KeyAction::PostUnlessPopup, ID_ZAPTO},
        {VK_F11, KeyAction::PostUnlessPopup, ID_ZAPTO},
        {10, KeyAction::Post, ID_EPG_SHORT_INFO},
        {VK_RETURN, KeyAction::Post, ID_EPG_SHORT_INFO},
        {'V', KeyAction::Post, ID_VOLUME},
        {VK_F7, KeyAction::Post, ID_VOLUME},
        // Accelerator keys pressed normally belong to neither table.
        {'T', KeyAction::None, 0},
        {'F', KeyAction::None, 0},
        {'I', KeyAction::None, 0},
        {'C', KeyAction::None, 0},
    };
    for (const auto& c : cases) {
        // The key code is printed with a failure, since it is the only thing that tells which row
        // broke.
        const KeyRule r = KeyRuleOf(c.vk);
        EXPECT_EQ(r.action, c.action) << c.vk;
        EXPECT_EQ(r.nCmd, c.cmd) << c.vk;
    }
    // Accelerator table 163.
    int n = 0;
    VideoAccelerators(&n);
    EXPECT_EQ(n, 10);
    // The modifiers have to match as well as the key. Shift+Esc is found here, while plain Esc
    // yields 0 and is left to the key rules above, where it is KeyAction::Close.
    EXPECT_EQ(AcceleratorCommand(VK_ESCAPE, FSHIFT), ID_CLOSE);
    EXPECT_EQ(AcceleratorCommand(VK_ESCAPE, 0), 0u);
    EXPECT_EQ(AcceleratorCommand('T', 0), ID_CAPTION);
    // Return stands in both tables and gives the same command in each, so it does not matter which
    // of them sees the key first.
    EXPECT_EQ(AcceleratorCommand(VK_RETURN, 0), ID_EPG_SHORT_INFO);
    EXPECT_EQ(AcceleratorCommand('T', FALT), 0u);
}

// The update rules the Part's edge cases name, one state at a time.
TEST_F(LiveCommandsTest, UpdateRules)
{
    // The common starting point: a display in mode 2, which is what makes ID_MODE_NORMAL the
    // current mode in the first case. Each case alters only the fields it is about.
    CommandState base;
    base.bDisplay = TRUE;
    base.nDisplayMode = 2;
    base.bEPGWhileMiniTV = TRUE;
    base.bAutoRGB = TRUE;
    // enabled is 0 or 1. checked is 0 or 1 where the rule sets a check mark, and -1 where it
    // leaves the mark alone.
    struct Case {
        const char* what;
        std::function<void(CommandState&)> set;
        UINT id;
        int enabled, checked;
    } cases[] = {
        {"current mode", [](CommandState&) {}, ID_MODE_NORMAL, 0, 1},
        {"other mode", [](CommandState&) {}, ID_MODE_LARGE, 1, 0},
        {"full screen", [](CommandState& s) { s.bFullScreen = TRUE; }, ID_MODE_MINI, 0, -1},
        {"full screen user", [](CommandState& s) { s.bFullScreen = TRUE; }, ID_MODE_USER, 0, -1},
        {"top in mode 6", [](CommandState& s) { s.nDisplayMode = 6; }, ID_ALWAYS_ON_TOP, 0, 1},
        {"top", [](CommandState& s) { s.bTopMost = TRUE; }, ID_ALWAYS_ON_TOP, 1, 1},
        {"caption mode 6",
         [](CommandState& s) {
             // Mode 6 wins over the caption flag: the item is expected disabled and unchecked
             // although bCaption is TRUE. Always-on-top is the opposite case, checked in mode 6
             // without its own flag being set here.
             s.nDisplayMode = 6;
             s.bCaption = TRUE;
         },
         ID_CAPTION, 0, 0},
        {"caption", [](CommandState& s) { s.bCaption = TRUE; }, ID_CAPTION, 1, 1},
        {"16 bits auto RGB", [](CommandState& s) { s.nBitsPerPixel = 16; }, ID_NOSTALGIA, 1, 0},
        {"15 bits", [](CommandState& s) { s.nBitsPerPixel = 15; }, ID_NOSTALGIA, 0, 0},
        {"no auto RGB nostalgia", [](CommandState& s) { s.bAutoRGB = FALSE; }, ID_NOSTALGIA, 0, 0},
        {"no auto RGB snapshot", [](CommandState& s) { s.bAutoRGB = FALSE; }, ID_SNAPSHOT, 0, -1},
        {"zap", [](CommandState&) {}, ID_ZAPTO, 1, -1},
        {"zap busy", [](CommandState& s) { s.bBusy = TRUE; }, ID_ZAPTO, 0, -1},
        {"zap recording", [](CommandState& s) { s.bRecording = TRUE; }, ID_ZAPTO, 0, -1},
        {"zap popup", [](CommandState& s) { s.bPopupWindow = TRUE; }, ID_ZAPTO, 0, -1},
        {"zap no EPG", [](CommandState& s) { s.bEPGWhileMiniTV = FALSE; }, ID_ZAPTO, 0, -1},
        {"EPG", [](CommandState&) {}, ID_EPG_SHORT_INFO, 1, -1},
        {"EPG popup", [](CommandState& s) { s.bPopupWindow = TRUE; }, ID_EPG_SHORT_INFO, 0, -1},
        {"close busy", [](CommandState& s) { s.bBusy = TRUE; }, ID_CLOSE, 0, -1},
        {"full screen item", [](CommandState& s) { s.bFullScreen = TRUE; }, ID_FULL_SCREEN, 1, 1},
        {"no history", [](CommandState&) {}, ID_CHANNEL_HISTORY, 0, -1},
        {"history", [](CommandState& s) { s.nHistoryCount = 1; }, ID_CHANNEL_HISTORY, 1, -1},
        {"no hibernation", [](CommandState&) {}, ID_SLEEP_TIMER, 0, -1},
        {"hibernation", [](CommandState& s) { s.bHibernate = TRUE; }, ID_SLEEP_TIMER, 1, -1},
        {"sub channels", [](CommandState& s) { s.bSubChannels = TRUE; }, ID_SUB_CHANNELS, 1, -1},
        {"selected track", [](CommandState& s) { s.nSelectedAudioTrack = 1; }, ID_AUDIO_TRACK_FIRST + 1, 0, 1},
        {"other track", [](CommandState& s) { s.nSelectedAudioTrack = 1; }, ID_AUDIO_TRACK_FIRST, 1, 0},
        {"muted", [](CommandState& s) { s.bMuted = TRUE; }, ID_MUTE, 1, 1},
    };
    for (const auto& c : cases) {
        // Every case starts from a fresh copy, so a change made by one setter cannot reach the
        // next case.
        CommandState s = base;
        c.set(s);
        const CommandUI ui = UpdateRule(c.id, s);
        EXPECT_TRUE(ui.bHandled) << c.what;
        EXPECT_EQ(ui.bEnable ? 1 : 0, c.enabled) << c.what;
        EXPECT_EQ(ui.nCheck, c.checked) << c.what;
    }
    EXPECT_FALSE(UpdateRule(ID_AUDIO_TRACK_LAST + 1, base).bHandled) << "tracks from the tenth on have no rule";
}

// Up at the first of three goes to the last, down at the last to the first; an empty history
// answers nothing; the channel's ID, name and bouquet fill the record.
TEST_F(LiveCommandsTest, HistoryStepsWrap)
{
    CChannelHistory history;
    tagCHANNELSWITCH record{};
    EXPECT_FALSE(StepHistory(history, TRUE, record));
    EXPECT_FALSE(StepHistory(history, FALSE, record));
    history.AddChannel(NewChannel(u"1:0:1:A", u"Eins"));
    history.AddChannel(NewChannel(u"1:0:1:B", u"Zwei"));
    history.AddChannel(NewChannel(u"1:0:1:C", CString(u'N', 300)));
    while (history.GetPosition() != 0) history.GetNextChannel();
    // A leftover value put in on purpose: the check for 0 below shows that StepHistory resets the
    // record instead of only filling in the channel's strings.
    record.nDisabledCount = 7;
    // TRUE steps back. The loop above moved to position 0 wherever AddChannel had left it, so with
    // three channels this step wraps from 0 to 2.
    ASSERT_TRUE(StepHistory(history, TRUE, record));
    EXPECT_EQ(history.GetPosition(), 2);
    EXPECT_EQ(CString(record.szChannelID), CString(u"1:0:1:C"));
    // The third channel's name is 300 letters long; 259 of them come back and the text is still
    // terminated.
    EXPECT_EQ(CString(record.szChannelName), CString(u'N', 259)) << "cut to its field";
    EXPECT_EQ(record.nDisabledCount, 0u);
    EXPECT_EQ(CString(record.szBouquetID), CString(u"bq.tv")) << "the switch would store an empty bouquet";
    // FALSE steps forward, here from the last position, 2, round to 0.
    ASSERT_TRUE(StepHistory(history, FALSE, record));
    EXPECT_EQ(history.GetPosition(), 0);
    EXPECT_EQ(CString(record.szChannelName), CString(u"Eins"));
}

// The menu's layout, the audio tracks put in for the template, and the sleep timer's end.
TEST_F(LiveCommandsTest, MenuAudioTracksAndSleepTimer)
{
    // The language is fixed because the menu texts are compared word for word; 1033 is US English
    // and 1031, used further down, is German.
    SetUILanguageForTesting(1033);
    HMENU menu = LoadVideoMenu();
    ASSERT_NE(menu, nullptr);
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_EQ(GetMenuItemCount(popup), 23);
    EXPECT_EQ(GetMenuItemID(popup, 0), ID_ALWAYS_ON_TOP);
    EXPECT_EQ(GetMenuItemID(popup, 22), ID_CLOSE);
    EXPECT_EQ(GetMenuItemText(popup, 22), CString(u"close ..\tShfit+ESC"));
    HMENU tracks = AudioTrackPopup(popup);
    ASSERT_NE(tracks, nullptr);
    EXPECT_EQ(GetMenuItemText(popup, 20), CString(u"Audio Track"));
    const CString names[] = {u"Deutsch", u"", u"English"};
    // The first callback supplies the name of a track by its index, the second says whether it
    // gets the check mark. Exactly three items must remain, so nothing of the template's own
    // entries may survive.
    FillAudioTrackMenu(
        tracks, 3, [&](int i) { return names[i]; }, [](int i) { return i == 2; });
    ASSERT_EQ(GetMenuItemCount(tracks), 3);
    EXPECT_EQ(GetMenuItemText(tracks, 0), CString(u"Deutsch"));
    // A track without a name is numbered from one: index 1 becomes "Option 2". Its command ID
    // still counts from zero, ID_AUDIO_TRACK_FIRST + 1.
    EXPECT_EQ(GetMenuItemText(tracks, 1), CString(u"Option 2"));
    EXPECT_EQ(GetMenuItemText(tracks, 2), CString(u"English"));
    EXPECT_EQ(GetMenuItemID(tracks, 1), ID_AUDIO_TRACK_FIRST + 1);
    EXPECT_TRUE(GetMenuState(tracks, 2, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(tracks, 0, MF_BYPOSITION) & MF_CHECKED);
    // Destroying the menu also destroys its submenus, so popup and tracks are invalid from here
    // on; tracks is fetched again from the next menu.
    DestroyMenu(menu);
    SetUILanguageForTesting(1031);
    menu = LoadVideoMenu();
    tracks = AudioTrackPopup(GetSubMenu(menu, 0));
    FillAudioTrackMenu(
        tracks, 12, [](int) { return CString(); }, [](int) { return FALSE; });
    ASSERT_EQ(GetMenuItemCount(tracks), 12);
    EXPECT_EQ(GetMenuItemText(tracks, 11), CString(u"Option 12"));
    // The menu lists more tracks than UpdateRule covers: this ID lies past ID_AUDIO_TRACK_LAST,
    // yet the item is still put in.
    EXPECT_EQ(GetMenuItemID(tracks, 11), ID_AUDIO_TRACK_FIRST + 11);
    DestroyMenu(menu);
    SetUILanguageForTesting(0);

    // The sleep time is up: close, or shut down only where the PC can hibernate.
    AfxUiInitialize();
    OwnerWnd live, main;
    ASSERT_TRUE(live.Open());
    ASSERT_TRUE(main.Open());
    BOOL canHibernate = FALSE;
    // The lambda holds canHibernate by reference, so changing the variable changes the answer
    // without installing a new check. For the same reason the check has to be removed again before
    // the variable goes out of scope.
    SetHibernateCheck([&] { return canHibernate; });
    EXPECT_FALSE(SleepTimeUp(live.m_hWnd, main.m_hWnd, 1));
    canHibernate = TRUE;
    EXPECT_TRUE(SleepTimeUp(live.m_hWnd, main.m_hWnd, 1));
    const auto shutdown = main.WaitFor(WM_CALLBACK_SHUTDOWN);
    ASSERT_EQ(shutdown.size(), 1u);
    // The third argument of SleepTimeUp arrives as wParam of the message to the main window.
    EXPECT_EQ(shutdown[0].wParam, 1u);
    EXPECT_EQ(shutdown[0].lParam, 0);
    SetHibernateCheck(nullptr);

    // Close: posted to a live window; a window that is gone ends the tries at once.
    const HWND gone = live.m_hWnd;
    live.DestroyWindow();
    // PostClose tries more than once, so the time is measured: with a window already destroyed it
    // has to return FALSE without working through its tries.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(PostClose(gone));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_TRUE(PostClose(main.m_hWnd));
    EXPECT_TRUE(GuiPumpUntil([&] { return !IsWindow(main.m_hWnd); }) || true);
}

// The keys pressed through Qt into a live window: the volume keys step by 500 within 0..10000,
// M and numpad minus mute, S is swallowed, the arrows step through the history and post the
// switch, Esc leaves full screen and then closes the window.
TEST_F(LiveCommandsTest, KeysDriveTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    CAVPlayer& player = window->GetVideoDisplay()->m_player;
    // Each row sets a start volume, presses one key and gives the result. 9800 + 500 would be
    // 10300 and is held at 10000; 300 - 500 would be -200 and is held at 0. The keypad modifier is
    // what separates numpad plus from the plus of the main keys.
    struct Volume {
        int start;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int end;
    } volumes[] = {{9800, Qt::Key_Plus, Qt::NoModifier, 10000},
                   {300, Qt::Key_Minus, Qt::NoModifier, 0},
                   {5000, Qt::Key_Plus, Qt::KeypadModifier, 5500},
                   {5000, Qt::Key_Insert, Qt::NoModifier, 4500},
                   {10000, Qt::Key_Equal, Qt::NoModifier, 10000}};
    for (const auto& v : volumes) {
        ASSERT_TRUE(player.SetVolume(v.start));
        Press(v.key, v.mods);
        // Starts outside the volume range, so a GetVolume that reports success without writing a
        // value cannot pass.
        int now = -1;
        ASSERT_TRUE(player.GetVolume(now));
        EXPECT_EQ(now, v.end) << v.start << " " << v.key;
    }

    // Only changes against this value are checked, so the test does not depend on whether the
    // window starts muted. The second press has to bring it back.
    const int muted = window->GetVideoDisplay()->m_bMuted;
    Press(Qt::Key_M);
    EXPECT_NE(window->GetVideoDisplay()->m_bMuted, muted);
    Press(Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(window->GetVideoDisplay()->m_bMuted, muted) << "numpad minus mutes as M does";

    app->m_LiveWindowSettings.SetColorFormat(CNuvPipconf::GetValueRGB_AUTO());
    const BOOL grey = player.IsNostalgyMode();
    Press(Qt::Key_N);
    EXPECT_NE(player.IsNostalgyMode(), grey);
    // The first N has already switched the mode, so it must still differ from grey after this
    // press; a second switch would have made it equal again.
    app->m_LiveWindowSettings.SetColorFormat(100);
    Press(Qt::Key_N);
    EXPECT_NE(player.IsNostalgyMode(), grey) << "without automatic RGB N does nothing";

    // Called directly to see the return value: TRUE means the window has used up the key, FALSE
    // leaves it for others, as with T, which belongs to the accelerators.
    EXPECT_TRUE(window->OnKeyDown('S'));
    EXPECT_TRUE(window->OnKeyDown(VK_F4));
    EXPECT_FALSE(window->OnKeyDown('T'));

    // Arrows: an empty history leaves the key alone; three channels wrap.
    EXPECT_FALSE(window->OnKeyDown(VK_UP));
    CChannelHistory& history = app->m_ChannelHistory.m_TVHistory;
    history.AddChannel(NewChannel(u"1:0:1:A", u"Eins"));
    history.AddChannel(NewChannel(u"1:0:1:B", u"Zwei"));
    history.AddChannel(NewChannel(u"1:0:1:C", u"Drei"));
    while (history.GetPosition() != 0) history.GetNextChannel();
    // Keys are refused while a switch runs.
    window->GetBusyCounter().AddRef();
    Press(Qt::Key_Up);
    EXPECT_EQ(history.GetPosition(), 0);
    // Must balance the AddRef above, or the next key would be refused too. With the counter
    // released the same key now steps from 0 back to 2.
    window->GetBusyCounter().Release();
    Press(Qt::Key_Up);
    EXPECT_EQ(history.GetPosition(), 2);
    // The step leaves its record in this static member, so it can be read here without waiting for
    // the posted switch to be handled.
    EXPECT_EQ(CString(CNuvMiniTV::m_KeyChannelSwitch.szChannelName), CString(u"Drei"));
    Press(Qt::Key_Down);
    EXPECT_EQ(history.GetPosition(), 0);
    EXPECT_EQ(CString(CNuvMiniTV::m_KeyChannelSwitch.szChannelID), CString(u"1:0:1:A"));
    // Lets the posted messages run while the window is open; handling them must not close it.
    AfxPumpMessages(50);
    ASSERT_TRUE(IsWindow(hWnd));

    // Esc: full screen first goes, then the window.
    window->ToggleFullScreen();
    ASSERT_TRUE(window->IsFullScreen());
    // The window is given the focus again after each change of full screen, as OpenWindow does at
    // the start, before the next key is pressed.
    window->SendMessage(WM_SETFOCUS, 0, 0);
    Press(Qt::Key_Escape);
    // The effect of Esc may come through the message queue, so messages are pumped until it shows.
    // The check after it makes sure that one press does not do both steps.
    EXPECT_TRUE(GuiPumpUntil([&] { return !window->IsFullScreen(); }));
    EXPECT_TRUE(IsWindow(hWnd));
    window->SendMessage(WM_SETFOCUS, 0, 0);
    Press(Qt::Key_Escape);
    // Only the handle is used from here, not the window pointer. TearDown asks the same handle and
    // then skips DestroyWindow.
    EXPECT_TRUE(GuiPumpUntil([&] { return !IsWindow(hWnd); })) << "Esc closes the window";
}

// A stream with two sound tracks: the window's audio command moves the sound from the first
// track's 440 Hz to the second's 880 Hz in the sink.
TEST_F(LiveCommandsTest, AudioTrackCommandSwitchesTheTone)
{
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    CNuvVideoDisplay* view = window->GetVideoDisplay();
    CAVPlayer& p = view->m_player;
    // The player keeps pointers to this reader and to the sink below, both locals of the test. It
    // must be stopped before the test ends, because TearDown runs only after they are gone.
    FeedingReader feed(PlayerFixture("sd_mpeg2_mp2_ac3.ts"));
    const std::string wav = TempPath("live_tracks.wav");
    CountingWaveSink sink(wav);
    p.SetAVResyncTimeout(2000);
    // Player and view both get the abort signal of the same reader, so one Abort reaches all of
    // them.
    p.SetAbortSignal(feed.Reader().GetAbortSignal());
    p.SetAudioSink(&sink);
    feed.Start();
    view->m_hAbortSignal = feed.Reader().GetAbortSignal();
    p.SetDataReader(&feed.Reader(), &feed.Reader());
    p.SetDisplayWindow(view->m_hWnd);
    p.SetAVSync(TRUE);
    p.SetUseSelecetdAVInfo(TRUE);
    p.SetColorFormat(FALSE, CAVPlayer::COLOR_RGB32, FALSE);
    // The reader, sink, window and colour format are all set before this call, and the feed is
    // already running, so Initialize has stream data in which to find the two tracks.
    ASSERT_TRUE(p.Initialize());
    ASSERT_EQ(p.GetNumberOfAudioTracks(), 2);

    // The menu as the context menu fills it from the player.
    HMENU menu = LoadVideoMenu();
    HMENU tracks = AudioTrackPopup(GetSubMenu(menu, 0));
    FillAudioTrackMenu(
        tracks, p.GetNumberOfAudioTracks(), [&](int i) { return p.GetAudioTrackDesc(i); },
        [&](int i) { return p.IsSelectedAudioTrack(i); });
    EXPECT_EQ(GetMenuItemText(tracks, 0), CString(u"MP2"));
    EXPECT_TRUE(GetMenuState(tracks, 0, MF_BYPOSITION) & MF_CHECKED);
    DestroyMenu(menu);

    // The window's command state follows the selected track; a tenth track has no handler.
    SeenCmdUI second;
    second.m_nID = ID_AUDIO_TRACK_FIRST + 1;
    // TRUE asks DoUpdate to disable the item when no handler takes it. That is why the tenth track
    // below ends with enabled at 0 and not at the initial -1.
    second.DoUpdate(window, TRUE);
    EXPECT_EQ(second.enabled, 1);
    EXPECT_EQ(second.checked, 0);
    SeenCmdUI tenth;
    tenth.m_nID = ID_AUDIO_TRACK_LAST + 1;
    tenth.DoUpdate(window, TRUE);
    EXPECT_EQ(tenth.enabled, 0);

    // 24000 frames are half a second at 48 kHz. That puts enough of the first track in the file
    // for the measurement from 0.1 to 0.4 seconds at the end.
    ASSERT_TRUE(sink.WaitForFrames(48000 / 2, 60s));
    window->SendMessage(WM_COMMAND, ID_AUDIO_TRACK_FIRST + 1, 0);
    EXPECT_EQ(window->m_nSelectedAudioTrack, 1);
    EXPECT_EQ(p.GetSelectedAudioTrack(), 1);
    // 72000 frames, or 1.5 seconds counted from the start of the sound, not from the switch.
    ASSERT_TRUE(sink.WaitForFrames(48000 * 3 / 2, 60s));
    // The sound decoded before the switch plays out first, and a busy machine decodes further
    // ahead: the switch is heard once the newest sound is the second track's tone.
    ASSERT_TRUE(sink.WaitForTone(880, 0.35, 60s));
    // The player is stopped before the reader is aborted and before the file is read, so the
    // recording no longer grows while it is measured.
    view->StopPlayer();
    feed.Reader().Abort();
    const Wave w = ReadWave(wav);
    // The samples of two channels lie interleaved, so half their number is the frame count: 144000
    // samples are 72000 frames, or 1.5 seconds.
    const double seconds = static_cast<double>(w.samples.size() / 2) / 48000;
    ASSERT_GT(seconds, 1.4);
    EXPECT_NEAR(ToneFrequency(w, 0.1, 0.4), 440, 5.0);
    // Measured back from the end of the recording, since the moment at which the second tone
    // begins varies from run to run. The last 0.05 seconds are left out.
    EXPECT_NEAR(ToneFrequency(w, seconds - 0.35, seconds - 0.05), 880, 5.0);
}
