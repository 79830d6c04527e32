// Portalix's panel: the receiver's web interface. Still empty; the control owns it and makes its window.
#pragma once

#include "NuvViewPanel.h"

class CPluginCtrl;

class CPortalixPanel : public CNuvViewPanel {
public:
    explicit CPortalixPanel(CPluginCtrl* pControl);

    // The control forgets the panel window.
    void BeforePanelDestroy() override;

protected:
    CPluginCtrl* m_pControl;
};
