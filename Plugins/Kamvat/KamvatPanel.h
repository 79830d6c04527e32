// Kamvat's panel: the softcam web view. Still empty; the control owns it and makes its window.
#pragma once

#include "NuvFormViewPanel.h"

class CPluginCtrl;

class CKamvatPanel : public CNuvFormViewPanel {
public:
    explicit CKamvatPanel(CPluginCtrl* pControl);

    // The control forgets the panel window.
    void BeforePanelDestroy() override;

protected:
    CPluginCtrl* m_pControl;
};
