/*
 * Keeps the row height in step with the font, on creation and on each WM_SETFONT, and stores an
 * object's address as the item data of its row.
 */
#include "NuvModelListBox.h"

#include <QFontMetrics>

#include <algorithm>
#include <QWidget>

IMPLEMENT_DYNAMIC(CNuvModelListBox, CBGListBox)

BEGIN_MESSAGE_MAP(CNuvModelListBox, CBGListBox)
    ON_WM_CREATE()
    ON_MESSAGE(WM_SETFONT, OnSetFont)
END_MESSAGE_MAP()

BOOL CNuvModelListBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    const DWORD style = dwStyle | WS_CHILD | LBS_OWNERDRAWVARIABLE | LBS_NOTIFY | LBS_WANTKEYBOARDINPUT;
    return CWnd::CreateEx(0, nullptr, nullptr, style, rect, pParentWnd, nID);
}

int CNuvModelListBox::OnCreate(LPCREATESTRUCT)
{
    UpdateItemHeight();
    return 0;
}

LRESULT CNuvModelListBox::OnSetFont(WPARAM wParam, LPARAM lParam)
{
    // The rows follow the font.
    const LRESULT r = DefWindowProc(WM_SETFONT, wParam, lParam);
    // Must follow the default handling, because the height is measured from the widget's font.
    UpdateItemHeight();
    return r;
}

void CNuvModelListBox::UpdateItemHeight()
{
    QWidget* w = GetWidget();
    if (!w) return;
    const int lines = std::max(1, GetRowLines());
    // Two text lines in a font 15 high give 2 * 15 + 2 + 4 = 36.
    SetItemHeight(0, static_cast<UINT>(lines * QFontMetrics(w->font()).height() + 2 + 2 * lines));
}

void CNuvModelListBox::AddItem(LPCTSTR lpszText, const void* pObject)
{
    const int n = AddString(lpszText);
    // Only the address is stored; the list does not own the object.
    if (n >= 0) SetItemData(n, reinterpret_cast<DWORD_PTR>(pObject));
}

void* CNuvModelListBox::GetItemObject(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetCount()) return nullptr;
    const DWORD_PTR data = GetItemData(nIndex);
    // LB_ERR is the list's error answer and must not be returned as an address.
    return data == static_cast<DWORD_PTR>(LB_ERR) ? nullptr : reinterpret_cast<void*>(data);
}
