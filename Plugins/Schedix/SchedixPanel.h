// Schedix's panel: the programme guide chart. Still empty; the control owns it and makes its window.
#pragma once

#include "NuvViewPanel.h"

class CPluginCtrl;

class CSchedixPanel : public CNuvViewPanel {
public:
    explicit CSchedixPanel(CPluginCtrl* pControl);

    // The control forgets the panel window.
    void BeforePanelDestroy() override;

protected:
    CPluginCtrl* m_pControl;
};
