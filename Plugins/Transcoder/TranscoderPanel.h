// Transcoder's panel: the transcoding jobs. Still empty; the control owns it and makes its window.
#pragma once

#include "NuvFormViewPanel.h"

class CPluginCtrl;

class CTranscoderPanel : public CNuvFormViewPanel {
public:
    explicit CTranscoderPanel(CPluginCtrl* pControl);

    // The control forgets the panel window.
    void BeforePanelDestroy() override;

protected:
    CPluginCtrl* m_pControl;
};
