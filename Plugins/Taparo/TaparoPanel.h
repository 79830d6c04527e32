// Taparo's panel: the record manager's form. Still empty; the control owns it and makes its window.
#pragma once

#include "NuvFormViewPanel.h"

class CPluginCtrl;

class CTaparoPanel : public CNuvFormViewPanel {
public:
    explicit CTaparoPanel(CPluginCtrl* pControl);

    // The control forgets the panel window.
    void BeforePanelDestroy() override;

protected:
    CPluginCtrl* m_pControl;
};
