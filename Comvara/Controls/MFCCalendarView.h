// A view holding the kit's month calendar, filling the view. The calendar's selection notice goes
// on to the view's parent, or to the parent's parent when the view sits in a splitter, so the
// panel that owns the splitter hears it.
#pragma once

#include "CBGView.h"
#include "KitCalendar.h"

class AFX_EXT_CLASS CMFCCalendarView : public CBGView {
    DECLARE_DYNCREATE(CMFCCalendarView)

public:
    CMFCCalendarView() = default;
    CBCGPCalendar* GetCalendar() { return m_wndCalendar.GetSafeHwnd() ? &m_wndCalendar : nullptr; }
    void OnDraw(CDC*) override {}
    // Lays the calendar out again (after the panel's activation).
    void AdjustLayout();
    // The window that hears the calendar: the parent, or its parent for a splitter; NULL when none.
    CWnd* GetNotifyTarget() const;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg LRESULT OnCalendarSelChanged(WPARAM wParam, LPARAM lParam);

    CBCGPCalendar m_wndCalendar;
};
