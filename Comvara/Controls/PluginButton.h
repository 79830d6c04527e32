// A push button of a plug-in's panel: it knows the plug-in view it belongs to and tells its parent
// of a click with WM_COMMAND (BN_CLICKED), as a dialog's button does.
#pragma once

#include "CBGControls.h"

class INuvPluginView;

#ifndef BN_CLICKED
#define BN_CLICKED 0
#endif

class AFX_EXT_CLASS CPluginButton : public CBGButton {
    DECLARE_DYNAMIC(CPluginButton)

public:
    CPluginButton() = default;
    void SetPluginView(INuvPluginView* pView) { m_pView = pView; }
    INuvPluginView* GetPluginView() const { return m_pView; }

    BOOL Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;
    using CBGButton::Create;

private:
    INuvPluginView* m_pView = nullptr;
};
