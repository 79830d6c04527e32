/*
 * Creates the form panel for its control and tells that control of the destruction before calling
 * the base class.
 */
#include "PipconfPanel.h"

#include "PluginShell.h"

CPipconfPanel::CPipconfPanel(CPluginCtrl* pControl) : CNuvFormViewPanel(800u), m_pControl(pControl) {}

void CPipconfPanel::BeforePanelDestroy()
{
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    CNuvFormViewPanel::BeforePanelDestroy();
}

CView* CreatePluginPanel(CPluginCtrl* control) { return new CPipconfPanel(control); }
