/*
 * Lets the framework create the splitter dynamically from its runtime class.
 */
#include "SchedixPanelSplitter.h"

IMPLEMENT_DYNCREATE(CSchedixPanelSplitter, CNuvViewPanelSplitter)
