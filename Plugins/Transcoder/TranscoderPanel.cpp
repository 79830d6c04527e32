/*
 * Creates the transcoder panel and tells the control that its window is going before the base
 * class does its part.
 */
#include "TranscoderPanel.h"

#include "PluginShell.h"

CTranscoderPanel::CTranscoderPanel(CPluginCtrl* pControl) : CNuvFormViewPanel(6800u), m_pControl(pControl) {}

void CTranscoderPanel::BeforePanelDestroy()
{
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    CNuvFormViewPanel::BeforePanelDestroy();
}

CView* CreatePluginPanel(CPluginCtrl* control) { return new CTranscoderPanel(control); }
