/*
 * Models a panel window with stored state alone: a handle table id serves as the window handle,
 * while size, registry bases and parameter block are just kept. Create registers the panel once.
 * DestroyWindow first detaches it from the control, then gives the id back, after which Create
 * works again.
 */
#include "PluginPanel.h"

#include "PluginShell.h"
#include "Trace.h"

CPluginPanel::CPluginPanel(CPluginCtrl* control) : m_pControl(control) {}

CPluginPanel::~CPluginPanel()
{
    if (m_hWnd) HandleTable::Release(static_cast<DWORD>(reinterpret_cast<uintptr_t>(m_hWnd)), HandleTable::Kind::ShellWindow);
}

BOOL CPluginPanel::Create(HWND parent, UINT id)
{
    if (!parent || m_hWnd) return FALSE;
    m_hWndParent = parent;
    m_nID = id;
    m_hWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(HandleTable::Register(this, HandleTable::Kind::ShellWindow)));
    return m_hWnd != nullptr;
}

void CPluginPanel::DestroyWindow()
{
    if (!m_hWnd) return;
    BeforePanelDestroy();
    HandleTable::Release(static_cast<DWORD>(reinterpret_cast<uintptr_t>(m_hWnd)), HandleTable::Kind::ShellWindow);
    m_hWnd = nullptr;
}

BOOL CPluginPanel::Execute(enumPLUGINACTION, SAFEARRAY**) { return FALSE; }

BOOL CPluginPanel::OnCmdMsg(UINT, int, void*, void*) { return FALSE; }

void CPluginPanel::OnInitialUpdate() {}

void CPluginPanel::BeforePanelDestroy()
{
    if (m_pControl && m_pControl->m_pPanel == this) m_pControl->m_pPanel = nullptr;
}

void CPluginPanel::MoveWindow(int, int, int cx, int cy)
{
    m_cx = cx;
    m_cy = cy;
}

void CPluginPanel::SetRegistryBase(LPCTSTR base1, LPCTSTR base2)
{
    m_registryBase1 = base1;
    m_registryBase2 = base2;
}

BOOL CPluginPanel::SetBaseParam(const BYTE* baseParam, DWORD size, WORD level)
{
    // Only a block of exactly BASEPARAM_SIZE bytes is taken; otherwise the block stored earlier
    // stays. The level is traced, not kept.
    if (!baseParam || size != BASEPARAM_SIZE) return FALSE;
    m_baseParam.assign(baseParam, baseParam + size);
    CTRACE(CTRACE_LEVEL_DUMP, u"CPluginPanel::SetBaseParam: level %u", static_cast<unsigned>(level));
    return TRUE;
}
