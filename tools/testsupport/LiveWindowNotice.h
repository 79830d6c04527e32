// The live window starts or stops as the program tells its plug-ins: the base parameters with its
// state (level 1), then the activity notice (1 running, 2 gone) to the plug-in.
#pragma once

#include "CoreComVariant.h"
#include "CoreTools.h"
#include "NuvPluginView.h"
#include "PluginTestHost.h"

inline void SendLiveWindowState(CPluginTestHost& host, int index, BOOL running)
{
    host.BaseParamTemplate().bMiniTVRunning = running;
    host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY, TRUE);
    SAFEARRAY* sa = nullptr;
    CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(running ? 1 : 2)));
    host.Execute(index, MiniTVActivity, &sa);
    CCoreTools::DestroySafeArray(&sa);
}
