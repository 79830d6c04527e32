#include "DlgPluginView.h"

// Stand-ins: the plug-in view is not part of this library yet.
BOOL DlgViewGetReceiverTime(INuvPluginView* /*pView*/, double* /*pTime*/) { return FALSE; }
BOOL DlgViewShutDown(INuvPluginView* /*pView*/, int /*nKind*/) { return FALSE; }
