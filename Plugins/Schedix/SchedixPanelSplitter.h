// The splitter between the guide's grid and its chart; its column layout is kept in the registry.
#pragma once

#include "NuvViewPanelSplitter.h"

class CSchedixPanelSplitter : public CNuvViewPanelSplitter {
    DECLARE_DYNCREATE(CSchedixPanelSplitter)

public:
    LPCTSTR GetArchiveName() override { return u"SETTINGS\\Schedix\\PanelSplitter"; }
};
