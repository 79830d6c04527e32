/*
 * Creates the panel for the shell and reports its destruction to the control.
 */
#include "SchedixPanel.h"

#include "PluginShell.h"

CSchedixPanel::CSchedixPanel(CPluginCtrl* pControl) : m_pControl(pControl) {}

void CSchedixPanel::BeforePanelDestroy()
{
    // The control may be null; base handling follows.
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    CNuvViewPanel::BeforePanelDestroy();
}

CView* CreatePluginPanel(CPluginCtrl* control) { return new CSchedixPanel(control); }
