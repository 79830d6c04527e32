// The panel a plug-in shows until its own panel is built: an empty panel that answers no action
// and no command. Its window handle is an id of the handle table.
#pragma once

#include <vector>

#include "PluginAPI.h"

class CPluginCtrl;

class CPluginPanel {
public:
    explicit CPluginPanel(CPluginCtrl* control);
    virtual ~CPluginPanel();

    // "Creates" the panel window as child `id` of the control; FALSE when there is no parent.
    virtual BOOL Create(HWND parent, UINT id);
    // Ends the panel window; the control forgets the panel first (before-destroy).
    void DestroyWindow();
    HWND GetSafeHwnd() const { return m_hWnd; }
    UINT GetDlgCtrlID() const { return m_nID; }

    // Actions the shell does not answer; the empty panel handles none.
    virtual BOOL Execute(enumPLUGINACTION action, SAFEARRAY** params);
    // Command routing; 1 when handled.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);
    virtual void OnInitialUpdate();
    virtual void BeforePanelDestroy();
    void MoveWindow(int x, int y, int cx, int cy);

    // INuvPluginView parts the shell uses.
    void SetRegistryBase(LPCTSTR base1, LPCTSTR base2);
    BOOL SetBaseParam(const BYTE* baseParam, DWORD size, WORD level);
    const CString& GetRegistryBase1() const { return m_registryBase1; }
    const CString& GetRegistryBase2() const { return m_registryBase2; }
    const std::vector<BYTE>& GetBaseParam() const { return m_baseParam; }

protected:
    CPluginCtrl* m_pControl;

private:
    HWND m_hWnd = nullptr;
    HWND m_hWndParent = nullptr;
    UINT m_nID = 0;
    int m_cx = 0;
    int m_cy = 0;
    CString m_registryBase1;
    CString m_registryBase2;
    std::vector<BYTE> m_baseParam;
};
