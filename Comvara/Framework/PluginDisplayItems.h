// Display items: the numbers a plug-in's display requests travel under (IRemoteCall action
// PluginEnableDisplayItem, which the host hands to its main window). 1 to 37 are the main window's
// own items; 38 to 40 carry the requests for which the main window had no item, so the host's
// handler must serve them under these numbers. This header is the one place the numbers live.
#pragma once

enum _tagDISPLAY_ITEM {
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

// Which item each display request of INuvPluginView uses (value, text):
//   DisplayStatusbarMessage      STATUS_TEXT (0, text; empty clears)
//   ShowMessage                  STATUS_MESSAGE (0, text)
//   DisplayCurrentChannelAC3/Stereo/HD/SubChannelsExist   AC3 / STEREO / HD / SUB_CHANNELS (flag)
//   SetCurrentChannelName/ID     CHANNEL_NAME / CHANNEL_ID (radio flag, text)
//   SetCurrentBouquetID          BOUQUET_ID (radio flag, text)
//   SetCurrentChannelSatIdx      SAT_INDEX (0, text)
//   RemarkChannel                REMARK_CHANNEL (1)
//   AddCurrentChannelToHistory   CHANNEL_HISTORY (radio flag)
//   KillMiniTV                   CLOSE_LIVE_TV (0)
//   EnableMiniTVStreaming        LIVE_TV (on)
//   DisplayStreamStatistics      STREAM_STATISTICS (flag)
//   ShowCurrentSoundOptions      SOUND_OPTIONS (1)
//   ShowProgress, SetRecordingRemainTime   PROGRESS (show, percent as decimal text)
//   TrayIconShowBussy            TRAY_BUSY (flag)
//   NetworkLEDEnable             NETWORK_LED (flag)
//   ActivateStillAliveWatchDog   RECEIVER_ALIVE_WATCHDOG (flag)
//   EnableHibernate              ENABLE_HIBERNATE (flag)
//   InitializeReceiverAndChannels  SYNC_RECEIVER (flag)
//   SetRecordingIsPreparing      RECORDING_PREPARING (flag)
// and the guards: app wait cursor BUSY, live-window wait cursor LIVE_TV_WAIT_CURSOR, network LED
// NETWORK_LED, receiver-alive watcher RECEIVER_ALIVE_WATCHDOG (0 on entry, 1 on exit), app lock
// CLOSE_LOCK (0 on entry raises the close lock, 1 on exit lowers it).
