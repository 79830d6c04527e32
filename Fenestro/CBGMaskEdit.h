// The library's masked edits: the busy-guarded masked edit, the network card address edit, the
// time-of-day edit and its data exchange with a COleDateTime.
#pragma once

#include "DataExchange.h"
#include "KitControls.h"
#include "OleDateTime.h"

class AFX_EXT_CLASS CBGMaskEdit : public CBCGPMaskEdit {
    DECLARE_DYNAMIC(CBGMaskEdit)

public:
    CBGMaskEdit() = default;
    CString GetValue() const { return GetValueInternal(); }
    CString GetMaskedValue(BOOL bWithSpaces = TRUE) const { return CBCGPMaskEdit::GetMaskedValue(bWithSpaces); }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
};

class AFX_EXT_CLASS CBGEditMacAddress : public CBGMaskEdit {
    DECLARE_DYNAMIC(CBGEditMacAddress)

public:
    CBGEditMacAddress();
};

class AFX_EXT_CLASS CBGTimeEdit : public CBCGPMaskEdit {
    DECLARE_DYNAMIC(CBGTimeEdit)

public:
    CBGTimeEdit();
};

// Exchanges a time of day between the masked edit nIDC and value. Saving reads "hh:mm" (hours
// 0..23, minutes 0..59) into value's own date; anything else gives midnight of that date. It
// never fails the exchange.
AFX_EXT_CLASS void DDX_BGTime(CDataExchange* pDX, int nIDC, COleDateTime& value);
