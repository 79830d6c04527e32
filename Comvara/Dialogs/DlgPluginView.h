// The plug-in view's requests that the dialogs make. The view itself belongs to the framework
// part of this library; these two calls are the only places the dialogs reach it. They answer
// FALSE without a view or when its host gives no answer, so the dialogs take their fallbacks.
#pragma once

#include "WinTypes.h"

class INuvPluginView;

// The host's receiver time through the view (an OLE date); FALSE when it gave none.
BOOL DlgViewGetReceiverTime(INuvPluginView* pView, double* pTime);
// The view's shut-down request; FALSE when it could not be made.
BOOL DlgViewShutDown(INuvPluginView* pView, int nKind);
