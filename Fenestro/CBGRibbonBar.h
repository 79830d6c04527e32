// The library's ribbon bar: a busy count that stops input while a command runs, the command
// permission walk the main frame asks before every command, exact-name look-ups, a stored path
// for its state and the tooltip relay.
#pragma once

#include "FrameWnd.h"
#include "KitRibbon.h"
#include "ReferenceCount.h"

class AFX_EXT_CLASS CBGRibbonBar : public CBCGPRibbonBar {
    DECLARE_DYNAMIC(CBGRibbonBar)

public:
    explicit CBGRibbonBar(BOOL bReplaceFrameCaption = TRUE);

    void SetBussy(BOOL bBussy);
    BOOL IsBussy() const { return m_BusyCount.GetCount() > 0 ? TRUE : FALSE; }
    // FALSE when the command's ribbon element is disabled by its state handler.
    BOOL IsCommandAllowed(UINT nID, CFrameWnd* pTarget, BOOL bDisableIfNoHndler);
    // Case-sensitive; NULL for a NULL name or when none matches.
    CBCGPRibbonCategory* FindRibbonCategoryByName(LPCTSTR lpszName);
    static CBCGPRibbonPanel* FindRibbonPanelByName(CBCGPRibbonCategory* pCategory, LPCTSTR lpszName);
    CBCGPRibbonPanel* FindRibbonPanelByName(LPCTSTR lpszName);
    void SetStorePath(LPCTSTR lpszPath) { m_strStorePath = lpszPath ? lpszPath : u""; }
    BOOL LoadState(LPCTSTR lpszProfileName = nullptr, int nIndex = 0, UINT uiID = static_cast<UINT>(-1)) override;
    BOOL SaveState(LPCTSTR lpszProfileName = nullptr, int nIndex = 0, UINT uiID = static_cast<UINT>(-1)) override;
    // Makes the kit create the ribbon's tooltips anew.
    void UpdateToolTips();
    BOOL RelayEvent(MSG* pMsg);
    static void EnableMouseOver(BOOL bEnable) { m_bEnableMouseOver = bEnable; }
    CBCGPBaseRibbonElement* HitTest(CPoint point, BOOL bCheckActiveCategory = FALSE, BOOL bCheckPanelCaption = FALSE) override;
    virtual void UpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler);

    static int m_bEnableMouseOver;

protected:
    CString m_strStorePath;
    CReferenceCount m_BusyCount;

    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
};
