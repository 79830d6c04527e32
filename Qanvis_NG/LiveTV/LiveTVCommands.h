// The live window's command side, kept apart from the window so that each rule can be tried on its
// own: the command ids, the key table, accelerator table 163, menu 163 with its audio-track
// popup, the update rules, the history steps, the volume keys, the close request and the sleep
// timer's end. CNuvMiniTV's handlers are thin calls into these.
#pragma once

#include <functional>

#include "ChannelSwitch.h"
#include "Menu.h"
#include "Wnd.h"

class CAVPlayer;
class CChannelHistory;
class CNuvVideoDisplay;

namespace LiveTV {

enum : UINT {
    IDR_VIDEO_MENU = 163,
    ID_ALWAYS_ON_TOP = 400,
    ID_ZAPTO = 406,
    ID_MODE_MINI = 411,
    ID_MODE_SMALL = 412,
    ID_MODE_NORMAL = 413,
    ID_MODE_LARGE = 414,
    ID_VOLUME = 416,
    ID_CAPTION = 427,
    ID_MODE_USER = 430,
    ID_MUTE = 443,
    ID_EPG_SHORT_INFO = 447,
    ID_FULL_SCREEN_TOGGLE = 464,
    ID_CLOSE = 491,
    ID_FULL_SCREEN = 503,
    ID_SUB_CHANNELS = 519,
    ID_CHANNEL_HISTORY = 525,
    ID_SNAPSHOT = 559,
    ID_NOSTALGIA = 602,
    ID_SLEEP_TIMER = 647,
    ID_AUDIO_TEMPLATE = 658,
    ID_AUDIO_TRACK_FIRST = 850,
    ID_AUDIO_TRACK_LAST = 858,
};

// ---- keys ----

// What a key does in the live window (the virtual-key code decides).
enum class KeyAction {
    None,             // not handled: FALSE
    Close,            // Esc: FALSE with a popup menu open, else post 491
    ContextMenu,      // P, F1: the menu at the mouse, FALSE with a popup menu open
    HistoryBack,      // Up
    HistoryForward,   // Down
    VolumeUp,         // + 500, at most 10000; FALSE without a volume
    VolumeDown,       // − 500, at least 0
    Mute,             // command 443's action, TRUE
    Nostalgia,        // command 602's action, TRUE
    Swallow,          // TRUE, nothing done
    Post,             // post the command
    PostUnlessPopup,  // TRUE without action while a popup menu or popup window is open, else post
};
struct KeyRule {
    KeyAction action;
    UINT nCmd;
};
KeyRule KeyRuleOf(UINT nVirtKey);
constexpr int VOLUME_KEY_STEP = 500;
// The volume keys: the new volume, kept inside 0..10000; FALSE when the player reports none.
BOOL StepVolume(CAVPlayer& player, int nDelta);

// ---- accelerator table 163 ----

#define FVIRTKEY 0x01
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10
struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
// The table's entries and their number.
const ACCEL* VideoAccelerators(int* pnCount);
// The command of a key with the modifier state (FSHIFT, FCONTROL, FALT); 0 for none.
UINT AcceleratorCommand(UINT nVirtKey, BYTE fModifiers);
// TranslateAccelerator for table 163: a key-down message whose key and modifiers (taken from the
// keyboard now) are in the table sends WM_COMMAND (the command, 1) to the window; TRUE then.
BOOL TranslateVideoAccelerator(HWND hWnd, const MSG* pMsg);

// ---- menu 163 ----

// The menu with its one popup "DISPLAY_VIDEO"; the caller destroys it.
HMENU LoadVideoMenu();
// Replaces the template item of the audio-track popup by one item per track (850 + i), checked for
// the selected one, titled by its description or the template with i + 1.
void FillAudioTrackMenu(HMENU hTracks, int nTracks, const std::function<CString(int)>& description,
                        const std::function<BOOL(int)>& selected);
// The popup of the video menu that holds the tracks (item count − 3), NULL when it has none.
HMENU AudioTrackPopup(HMENU hVideoPopup);

// ---- update rules ----

// Everything the update rules read.
struct CommandState {
    BOOL bDisplay = FALSE;  // a video display exists
    BOOL bFullScreen = FALSE;
    int nDisplayMode = 1;  // DISPLAY_MODE_*
    BOOL bTopMost = FALSE;
    BOOL bCaption = FALSE;  // the window has WS_CAPTION
    BOOL bMuted = FALSE;
    BOOL bPopupWindow = FALSE;  // a popup window is open
    BOOL bBusy = FALSE;         // the window's busy counter is above 0
    BOOL bRecording = FALSE;    // running or pending
    BOOL bEPGWhileMiniTV = FALSE;
    BOOL bSubChannels = FALSE;
    int nHistoryCount = 0;
    BOOL bAutoRGB = FALSE;  // the live-window colour format is automatic RGB
    int nBitsPerPixel = 32;
    BOOL bNostalgia = FALSE;
    BOOL bHibernate = FALSE;  // the PC can hibernate
    int nSelectedAudioTrack = 0;
};
struct CommandUI {
    BOOL bHandled = FALSE;  // an update rule exists
    BOOL bEnable = TRUE;
    int nCheck = -1;  // -1: left as it is
};
CommandUI UpdateRule(UINT nID, const CommandState& s);
// Applies a rule to a command's state object.
void ApplyRule(CCmdUI* pCmdUI, const CommandState& s);

// ---- history steps (the arrow keys) ----

// Steps the history back or forward; with a channel there, its ID, name and bouquet ID go into the
// record (cleared first) and TRUE is answered.
BOOL StepHistory(CChannelHistory& history, BOOL bBack, tagCHANNELSWITCH& record);

// ---- close (491) and the sleep timer's end ----

constexpr int CLOSE_POST_TRIES = 5;
// Posts WM_CLOSE to the window; a post that fails is tried again after 100 ms while the window is
// there, a few times at most. FALSE when it was not posted.
BOOL PostClose(HWND hWnd, int nTries = CLOSE_POST_TRIES);

// Whether the PC can hibernate; the main frame's answer unless a check was set (tests, or a power
// back-end of its own).
BOOL IsHibernateAvail();
void SetHibernateCheck(std::function<BOOL()> check);
// The sleep time is up: action 0 closes the live window, any other asks the main window to shut
// the PC down (WM_CALLBACK_SHUTDOWN 1) where it can hibernate, else nothing. TRUE when a message
// was posted.
BOOL SleepTimeUp(HWND hLiveWnd, HWND hMainWnd, int nAction);

// ---- the popups and the EPG short information ----

// The channel choice (406) at the mouse; FALSE when it cannot open (no display, menu or popup open).
BOOL OpenChooseChannel(CWnd* pLive, CNuvVideoDisplay* pDisplay);
BOOL OpenVolume(CWnd* pLive, CNuvVideoDisplay* pDisplay);
BOOL OpenSleepTimer(CWnd* pLive, CNuvVideoDisplay* pDisplay);
BOOL OpenChannelHistory(CWnd* pLive);
// The EPG short information (447) over the window; FALSE when nothing was shown.
BOOL ShowEpgShortInfo(CWnd* pLive, CNuvVideoDisplay* pDisplay);
// Where the popups open: the mouse position; tests set their own.
void SetPopupPointForTesting(const CPoint* pPoint);

}  // namespace LiveTV
