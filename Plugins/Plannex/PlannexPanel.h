// Plannex's panel: the calendar of planned recordings. Still empty; the control owns it and makes its window.
#pragma once

#include "NuvViewPanel.h"

class CPluginCtrl;

class CPlannexPanel : public CNuvViewPanel {
public:
    explicit CPlannexPanel(CPluginCtrl* pControl);

    // The control forgets the panel window.
    void BeforePanelDestroy() override;

protected:
    CPluginCtrl* m_pControl;
};
