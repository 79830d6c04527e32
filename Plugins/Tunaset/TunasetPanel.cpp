/*
 * Builds Tunaset's form panel for the shell and reports its destruction to the control.
 */
#include "TunasetPanel.h"

#include "PluginShell.h"

// 1041 is also the panel window id in g_PluginDefinition.
CTunasetPanel::CTunasetPanel(CPluginCtrl* pControl) : CNuvFormViewPanel(1041u), m_pControl(pControl) {}

void CTunasetPanel::BeforePanelDestroy()
{
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    CNuvFormViewPanel::BeforePanelDestroy();
}

CView* CreatePluginPanel(CPluginCtrl* control) { return new CTunasetPanel(control); }
