// Display items: the record a module hands the main window with WM_CALLBACK_DISPLAY_ITEM, the
// item numbers, and the core's registered messages to the main window.
#pragma once

#include <cstddef>

#include "WinTypes.h"

// 1 to 37 are the main window's own items; 38 to 40 carry plug-in requests (PluginDisplayItems.h
// of the plug-in framework says which).
enum _tagDISPLAY_ITEM : int {
    DISPLAY_ITEM_NETWORK_LED = 1,
    DISPLAY_ITEM_RECORD_LED = 2,
    DISPLAY_ITEM_AC3 = 3,
    DISPLAY_ITEM_LIVE_TV = 4,
    DISPLAY_ITEM_CLOSE_LIVE_TV = 5,
    DISPLAY_ITEM_STATUS_MESSAGE = 6,
    DISPLAY_ITEM_SHUTDOWN_POPUP = 7,
    DISPLAY_ITEM_CLOSE_LOCK = 9,
    DISPLAY_ITEM_ENABLE_WATCHDOG = 10,
    DISPLAY_ITEM_BUSY = 11,
    DISPLAY_ITEM_STEREO = 12,
    DISPLAY_ITEM_HD = 13,
    DISPLAY_ITEM_CHANNEL_NAME = 14,
    DISPLAY_ITEM_SUB_CHANNELS = 15,
    DISPLAY_ITEM_CHANNEL_ID = 16,
    DISPLAY_ITEM_RECEIVER_ONLINE = 17,
    DISPLAY_ITEM_STATUS_TEXT = 18,
    DISPLAY_ITEM_CONNECTION_TIMER = 19,
    DISPLAY_ITEM_OFFLINE_ICONS = 20,
    DISPLAY_ITEM_FRAME_VALUE = 21,
    DISPLAY_ITEM_BOUQUET_ID = 23,
    DISPLAY_ITEM_REFRESH_HD = 24,
    DISPLAY_ITEM_PROGRESS = 25,
    DISPLAY_ITEM_SYSTEM_SUSPEND = 26,
    DISPLAY_ITEM_RECEIVER_ALIVE_WATCHDOG = 27,
    DISPLAY_ITEM_STATUS_PROGRESS = 28,
    DISPLAY_ITEM_SAT_INDEX = 29,
    DISPLAY_ITEM_SYNC_RECEIVER = 30,
    DISPLAY_ITEM_RECORDING_PREPARING = 31,
    DISPLAY_ITEM_CHANNEL_HISTORY = 32,
    DISPLAY_ITEM_ALIVE_TIMER = 34,
    DISPLAY_ITEM_STREAM_STATISTICS = 35,
    DISPLAY_ITEM_LIVE_TV_WAIT_CURSOR = 36,
    DISPLAY_ITEM_REMARK_CHANNEL = 37,
    // Served for the plug-ins only.
    DISPLAY_ITEM_ENABLE_HIBERNATE = 38,  // value: the hibernate command enabled (1) or not (0)
    DISPLAY_ITEM_SOUND_OPTIONS = 39,     // shows the sound options of the current channel
    DISPLAY_ITEM_TRAY_BUSY = 40,         // value: the tray icon's busy state
};

// The record of one display item: 532 bytes, allocated by CCoreTools::MessageDisplayIten, owned
// and freed (CCoreTools::FreeDisplayItem) by the window that receives it.
struct tagDISPLAYITEM {
    int nItem;  // a _tagDISPLAY_ITEM value
    int nValue;
    int nReserved;      // not read by the main window
    WCHAR szText[260];  // zero-terminated; empty when the sender gave none
};
static_assert(sizeof(tagDISPLAYITEM) == 532);
static_assert(offsetof(tagDISPLAYITEM, nValue) == 4);
static_assert(offsetof(tagDISPLAYITEM, szText) == 12);

// "Kernwerk::WM_CALLBACK_DISPLAY_ITEM": lParam a tagDISPLAYITEM*, wParam 0.
extern AFX_EXT_CLASS const UINT WM_CALLBACK_DISPLAY_ITEM;
// "Kernwerk::WM_UPDATE_GUI": wParam the milliseconds to pump messages for.
extern AFX_EXT_CLASS const UINT WM_UPDATE_GUI;
// "Kernwerk::WM_THREAD_UPDATE_NOTIFY": a worker thread's notice, handed on to the plug-ins.
extern AFX_EXT_CLASS const UINT WM_THREAD_UPDATE_NOTIFY;
// "Kernwerk::WM_THROW_EXCEPTION": raises the synchronisation exception on the UI thread.
extern AFX_EXT_CLASS const UINT WM_THROW_EXCEPTION;
