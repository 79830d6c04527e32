/*
 * Builds a bare form panel with window id 1209 that reports its destruction to the control
 * beforehand.
 */
#include "KamvatPanel.h"

#include "PluginShell.h"

CKamvatPanel::CKamvatPanel(CPluginCtrl* pControl) : CNuvFormViewPanel(1209u), m_pControl(pControl) {}

void CKamvatPanel::BeforePanelDestroy()
{
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    CNuvFormViewPanel::BeforePanelDestroy();
}

CView* CreatePluginPanel(CPluginCtrl* control) { return new CKamvatPanel(control); }
