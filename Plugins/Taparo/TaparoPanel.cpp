/*
 * Builds Taparo's panel and tells the owning control about its end before the base class handles
 * it.
 */
#include "TaparoPanel.h"

#include "PluginShell.h"

CTaparoPanel::CTaparoPanel(CPluginCtrl* pControl) : CNuvFormViewPanel(4014u), m_pControl(pControl) {}

void CTaparoPanel::BeforePanelDestroy()
{
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    CNuvFormViewPanel::BeforePanelDestroy();
}

CView* CreatePluginPanel(CPluginCtrl* control) { return new CTaparoPanel(control); }
