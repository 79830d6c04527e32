// IRemoteCall: the host's only entry for calls from the plug-ins. A plug-in never calls it itself;
// INuvPluginView packs the arguments into a SAFEARRAY of VARIANTs (inputs at fixed elements, the
// results appended after them) and calls RemoteExecute with one of the action numbers below.
#pragma once

#include "Com.h"

// {3790343E-5289-436F-B3AB-F2FD24A5F5FC}
inline constexpr IID IID_IRemoteCall = {0x3790343E, 0x5289, 0x436F, {0xB3, 0xAB, 0xF2, 0xFD, 0x24, 0xA5, 0xF5, 0xFC}};

// Action numbers; 8 and 19 are not in use and answer E_NOINTERFACE like any number outside 1..25.
enum REMOTEACTION {
    PluginNotifyMsg = 1,
    PluginEnableDisplayItem = 2,
    SetReceiverTime = 3,
    GetReceiverTime = 4,
    LockCmdUI = 5,
    UpdateCmdUI = 6,
    Popup = 7,
    SetReceiverTypeAndNotifyPlugins = 9,
    RebootReceiver = 10,
    IsRecording = 11,
    IsRecordingPreparing = 12,
    IsDiplayItemEnabled = 13,
    PluginReloadParams = 14,
    SetRecordingIsPending = 15,
    PluginStopRecord = 16,
    PluginStartRecord = 17,
    SetReceiverMode = 18,
    ShutDown = 20,
    SetCurrentSelectedChannel = 21,
    SetContentItemChanged = 22,
    SetApplicationProperty = 23,
    SetReceiverWakedUp = 24,
    SetReceiverShutDown = 25,
};

// Results: S_OK when the action ran and its results were appended; E_FAIL when an input could not
// be read or a result not appended (the array is then destroyed and *ppParams NULL); E_NOINTERFACE
// for an unknown action number (the array destroyed too).
struct IRemoteCall : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RemoteExecute(int nAction, SAFEARRAY** ppParams) = 0;
};
