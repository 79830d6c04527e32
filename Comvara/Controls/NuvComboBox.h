// The combo box under the framework's combos: the kit combo with item data, emptying, and the
// selection-change notification to the parent (WM_COMMAND with CBN_SELCHANGE) when the user picks
// an item. Setting the selection from code notifies nothing, as on Windows.
#pragma once

#include "KitWidgets.h"

#ifndef CBN_SELCHANGE
#define CBN_SELCHANGE 1
#endif
#ifndef CB_ERR
#define CB_ERR (-1)
#endif
#ifndef CB_GETCOUNT
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_SETMINVISIBLE 0x1701
#endif
#ifndef ON_CBN_SELCHANGE
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#endif

class AFX_EXT_CLASS CNuvComboBox : public CBCGPComboBox {
    DECLARE_DYNAMIC(CNuvComboBox)

public:
    CNuvComboBox() = default;

    void ResetContent();
    DWORD_PTR GetItemData(int nIndex) const;
    int SetItemData(int nIndex, DWORD_PTR data);
    CString GetLBText(int nIndex) const;
    // An index outside the items clears the selection and answers CB_ERR (-1 clears it as well).
    int SetCurSel(int nSelect);
    // How many items the open list shows before it scrolls.
    BOOL SetMinVisibleItems(int nItems);

    // The combo messages above, for callers that send them.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    QWidget* CreateControl(QWidget* parent) override;
};
