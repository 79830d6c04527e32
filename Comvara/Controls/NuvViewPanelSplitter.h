// The splitter of the plug-in panels: a splitter that keeps its row and column sizes in the
// archive its subclass names (none here, so nothing is stored).
#pragma once

#include "CBGSplitterWnd.h"

class AFX_EXT_CLASS CNuvViewPanelSplitter : public CBGSplitterWnd {
    DECLARE_DYNCREATE(CNuvViewPanelSplitter)

public:
    CNuvViewPanelSplitter() = default;
};
