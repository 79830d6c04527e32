#include "PortalixPanel.h"

#include "PluginShell.h"

CPortalixPanel::CPortalixPanel(CPluginCtrl* pControl) : m_pControl(pControl) {}

void CPortalixPanel::BeforePanelDestroy()
{
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    CNuvViewPanel::BeforePanelDestroy();
}

CView* CreatePluginPanel(CPluginCtrl* control) { return new CPortalixPanel(control); }
