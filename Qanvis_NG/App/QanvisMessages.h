// The program's registered window messages, registered by name when the module loads. The names
// are the system's own, spelled as they stand ("QANVSNG_" and "QANVISNG_" both occur).
#pragma once

#include "WinTypes.h"

extern AFX_EXT_CLASS const UINT WM_CHANNEL_CHANGED;                  // "CDlgChooseChannel::WM_CHANNEL_CHANGED"
extern AFX_EXT_CLASS const UINT WM_SLEEP_TIMER;                      // "CDlgSleepTimer::WM_SLEEP_TIMER"
extern AFX_EXT_CLASS const UINT BRING_MINI_WINDOW_TO_TOP;            // "CNuvMiniTV::BRING_MINI_WINDOW_TO_TOP"
extern AFX_EXT_CLASS const UINT STARTUP_VOLUME;                      // "CNuvMiniTV::STARTUP_VOLUME"
extern AFX_EXT_CLASS const UINT MOUSE_WATCHDOG;                      // "CNuvVideoDisplay::MOUSE_WATCHDOG"
extern AFX_EXT_CLASS const UINT WM_VIDEODISPLAY_DBL_CLICK;           // "CNuvVideoDisplay::WM_VIDEODISPLAY_DBL_CLICK"
extern AFX_EXT_CLASS const UINT WM_TASKBAR_BUTTON_CREATED;           // "TaskbarButtonCreated"
extern AFX_EXT_CLASS const UINT QANVSNG_WM_OnAppExit2;               // "QANVSNG_WM_OnAppExit2"
extern AFX_EXT_CLASS const UINT QANVSNG_WM_OnUpdateMainFrame;        // "QANVSNG_WM_OnUpdateMainFrame"
extern AFX_EXT_CLASS const UINT QANVSNG_WM_OnShtDown2;               // "QANVSNG_WM_OnShtDown2"
extern AFX_EXT_CLASS const UINT QANVSNG_WM_SYSTEMTRAY_NOTIFY;        // "QANVSNG_WM_SYSTEMTRAY_NOTIFY"
extern AFX_EXT_CLASS const UINT QANVSNG_INSTALLER_SHUTDOWN;          // "QANVSNG_INSTALLER_SHUTDOWN"
extern AFX_EXT_CLASS const UINT QANVSNG_WM_CALLBACK_RELOAD_PARAMS;   // "QANVSNG_WM_CALLBACK_RELOAD_PARAMS"
extern AFX_EXT_CLASS const UINT QANVSNG_WM_CALLBACK_SET_TIME;        // "QANVSNG_WM_CALLBACK_SET_TIME"
extern AFX_EXT_CLASS const UINT QANVISNG_WM_CALLBACK_REBOOT;         // "QANVISNG_WM_CALLBACK_REBOOT"
extern AFX_EXT_CLASS const UINT QANVISNG_WM_CALLBACK_DISPLAY_POPUP;  // "QANVISNG_WM_CALLBACK_DISPLAY_POPUP"
extern AFX_EXT_CLASS const UINT QANVISNG_WM_POWERUP_RESUME;          // "QANVISNG_WM_POWERUP_RESUME"
extern AFX_EXT_CLASS const UINT QANVISNG_WM_CALLBACK_PENDING;        // "QANVISNG_WM_CALLBACK_PENDING"
extern AFX_EXT_CLASS const UINT WM_PLUGIN_STOP_RECORD;               // "CQanvisApp::OnPluginStopRecord"
extern AFX_EXT_CLASS const UINT WM_PLUGIN_START_RECORD;              // "CQanvisApp::OnPluginStartRecord"
extern AFX_EXT_CLASS const UINT WM_PLUGIN_NOTIFY;                    // "CQanvisApp::OnPluginNotify"
extern AFX_EXT_CLASS const UINT WM_SHOW_ABORT_ACTION_MESSAGE;        // "CQanvisApp::OnShowAbortActionMessage"
extern AFX_EXT_CLASS const UINT WM_CALLBACK_POWERSTATE_CHANGED;      // "CQanvisApp::WM_CALLBACK_POWERSTATE_CHANGED"

// Every name above with its id, in table order (for the program's own checks).
struct QanvisRegisteredMessage {
    const char16_t* name;
    const UINT* id;
};
AFX_EXT_CLASS const QanvisRegisteredMessage* QanvisRegisteredMessages(size_t& count);

// The lParam of QANVISNG_WM_CALLBACK_DISPLAY_POPUP: a plug-in's popup menu request. Handles are their
// 32-bit handle values. The sender keeps the record (the send waits), the frame only reads it.
struct tagPOPUPRECORD {
    DWORD hMenu;
    int bTrack;  // non-zero: tracked modally; 0: shown modeless
    int x, y;    // screen position
    DWORD hOwner;
    int nFlags;  // handed on to the popup call
    int nReserved;
};
static_assert(sizeof(tagPOPUPRECORD) == 28);
