// A panel's tool tips: one text per control, shown when the mouse rests on it. The text may hold
// line breaks ("\n").
#pragma once

#include <map>

#include "CBGToolTipCtrl.h"

class AFX_EXT_CLASS CInfoTooltipCtrl : public CBGToolTipCtrl {
    DECLARE_DYNCREATE(CInfoTooltipCtrl)

public:
    CInfoTooltipCtrl() = default;
    ~CInfoTooltipCtrl() override;

    // Gives the control its tip (replacing an earlier one); FALSE without a control window or text.
    BOOL AddTool(CWnd* pWnd, LPCTSTR lpszText);
    // Takes the tip away again; FALSE when the control had none.
    BOOL DelTool(CWnd* pWnd);
    // The tip of the control; empty when it has none.
    CString GetToolText(CWnd* pWnd) const;
    int GetToolCount() const { return static_cast<int>(m_tools.size()); }

private:
    std::map<HWND, CString> m_tools;
};
