// Pipconf's panel: the Mini TV settings page. Still empty; the control owns it and makes its window.
#pragma once

#include "NuvFormViewPanel.h"

class CPluginCtrl;

class CPipconfPanel : public CNuvFormViewPanel {
public:
    explicit CPipconfPanel(CPluginCtrl* pControl);

    // The control forgets the panel window.
    void BeforePanelDestroy() override;

protected:
    CPluginCtrl* m_pControl;
};
