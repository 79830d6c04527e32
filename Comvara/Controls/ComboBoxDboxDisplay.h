// The receiver display-mode combo: item 0 TV, item 1 radio. Any other index (2 before the first
// answer of the receiver) shows no mode.
#pragma once

#include "NuvComboBox.h"

class AFX_EXT_CLASS CComboBoxDboxDisplay : public CNuvComboBox {
    DECLARE_DYNAMIC(CComboBoxDboxDisplay)

public:
    CComboBoxDboxDisplay() = default;

    // The two items; called by Create, and again after ResetContent.
    void FillModes();
    // Selects the mode; answers it, or -1 (nothing shown) for a value that is no mode.
    int SetDisplayMode(int nMode) { return SetCurSel(nMode); }
    // 0 TV, 1 radio, -1 when no mode is shown.
    int GetDisplayMode() const { return GetCurSel(); }

    using CNuvComboBox::Create;
    BOOL Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;
};
