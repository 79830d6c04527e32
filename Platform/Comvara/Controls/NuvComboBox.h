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

protected:
    QWidget* CreateControl(QWidget* parent) override;
};
