/*
 * Forwards the dialogs' requests to the plug-in view, so they need only its forward declaration.
 */
#include "DlgPluginView.h"

#include "NuvPluginView.h"

BOOL DlgViewGetReceiverTime(INuvPluginView* pView, double* pTime) { return pView ? pView->GetReceiverTime(pTime) : FALSE; }
BOOL DlgViewShutDown(INuvPluginView* pView, int nKind) { return pView ? pView->ShutDown(nKind) : FALSE; }
