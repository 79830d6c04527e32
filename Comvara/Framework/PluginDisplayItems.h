// Display items: the numbers a plug-in's display requests travel under (IRemoteCall action
// PluginEnableDisplayItem, which the host hands to its main window). 1 to 37 are the main window's
// own items; 38 to 40 carry the requests for which the main window had no item, so the host's
// handler must serve them under these numbers. The numbers themselves live in Kernwerk's
// DisplayItem.h, beside the record that carries them.
#pragma once

#include "DisplayItem.h"

// Which item each display request of INuvPluginView uses (value, text):
//   DisplayStatusbarMessage      STATUS_TEXT (0, text; empty clears)
//   ShowMessage                  STATUS_MESSAGE (0, text)
//   DisplayCurrentChannelAC3/Stereo/HD/SubChannelsExist   AC3 / STEREO / HD / SUB_CHANNELS (flag)
//   SetCurrentChannelName/ID     CHANNEL_NAME / CHANNEL_ID (radio flag, text)
//   SetCurrentBouquetID          BOUQUET_ID (radio flag in bit 0, a Fortis group's favourite index
//                                plus 1 above it, text)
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
