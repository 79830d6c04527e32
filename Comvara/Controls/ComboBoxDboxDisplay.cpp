/*
 * Builds a combo whose item positions are themselves the mode values, so the order of the two
 * items matters.
 */
#include "ComboBoxDboxDisplay.h"

IMPLEMENT_DYNAMIC(CComboBoxDboxDisplay, CNuvComboBox)

BOOL CComboBoxDboxDisplay::Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CNuvComboBox::Create(lpszText, dwStyle, rect, pParentWnd, nID)) return FALSE;
    FillModes();
    return TRUE;
}

void CComboBoxDboxDisplay::FillModes()
{
    // Emptying first keeps a repeated call from doubling the items.
    ResetContent();
    // The same words in German and English.
    AddString(u"TV");
    AddString(u"Radio");
    SetCurSel(-1);
}
