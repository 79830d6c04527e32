// The base of the lists that show objects of the data model: owner-drawn rows whose height
// follows the font, each item carrying its object.
#pragma once

#include "CBGListBox.h"

class AFX_EXT_CLASS CNuvModelListBox : public CBGListBox {
    DECLARE_DYNAMIC(CNuvModelListBox)

public:
    // The list's usual window: owner-drawn, notifying, with keyboard input.
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

protected:
    CNuvModelListBox() = default;
    // Text lines per row.
    virtual int GetRowLines() const { return 1; }
    void UpdateItemHeight();
    // Appends an item showing the text and carrying the object.
    void AddItem(LPCTSTR lpszText, const void* pObject);
    // The object of an item, NULL outside the list.
    void* GetItemObject(int nIndex) const;

    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg LRESULT OnSetFont(WPARAM wParam, LPARAM lParam);
};
