// Tunaset's panel: the receiver settings page. Still empty; the control owns it and makes its window.
#pragma once

#include "NuvFormViewPanel.h"

class CPluginCtrl;

class CTunasetPanel : public CNuvFormViewPanel {
public:
    explicit CTunasetPanel(CPluginCtrl* pControl);

    // The control forgets the panel window.
    void BeforePanelDestroy() override;

protected:
    CPluginCtrl* m_pControl;
};
