#include "PlannexPanel.h"

#include "PluginShell.h"

CPlannexPanel::CPlannexPanel(CPluginCtrl* pControl) : m_pControl(pControl) {}

void CPlannexPanel::BeforePanelDestroy()
{
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    CNuvViewPanel::BeforePanelDestroy();
}

CView* CreatePluginPanel(CPluginCtrl* control) { return new CPlannexPanel(control); }
