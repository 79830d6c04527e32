// The library's list control.
#pragma once

#include "KitList.h"

class AFX_EXT_CLASS CBGListCtrl : public CBCGPListCtrl {
    DECLARE_DYNAMIC(CBGListCtrl)

protected:
    DECLARE_MESSAGE_MAP()
};
