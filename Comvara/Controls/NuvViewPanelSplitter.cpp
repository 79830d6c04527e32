/*
 * Makes the splitter creatable through its run-time class, adding no behaviour.
 */
#include "NuvViewPanelSplitter.h"

IMPLEMENT_DYNCREATE(CNuvViewPanelSplitter, CBGSplitterWnd)
