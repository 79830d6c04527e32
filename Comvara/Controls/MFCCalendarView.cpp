/*
 * Hosts a month calendar as the child that fills the view and passes its selection message on to
 * an outer window. OnCreate makes the calendar, OnSize keeps it at the view's size, and
 * AdjustLayout runs the same sizing on demand.
 */
#include "MFCCalendarView.h"

#include "KitView.h"

IMPLEMENT_DYNCREATE(CMFCCalendarView, CBGView)

BEGIN_MESSAGE_MAP(CMFCCalendarView, CBGView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_REGISTERED_MESSAGE(BCGM_CALENDAR_ON_SELCHANGED, OnCalendarSelChanged)
END_MESSAGE_MAP()

int CMFCCalendarView::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CBGView::OnCreate(lpCreateStruct) == -1) return -1;
    CRect rc;
    GetClientRect(&rc);
    if (!m_wndCalendar.Create(WS_CHILD | WS_VISIBLE, rc, this, 1)) return -1;
    return 0;
}

void CMFCCalendarView::OnSize(UINT, int cx, int cy)
{
    // A size message can arrive before the calendar window exists.
    if (m_wndCalendar.GetSafeHwnd()) m_wndCalendar.MoveWindow(0, 0, cx, cy);
}

void CMFCCalendarView::AdjustLayout()
{
    CRect rc;
    GetClientRect(&rc);
    OnSize(0, rc.Width(), rc.Height());
    if (m_wndCalendar.GetSafeHwnd()) m_wndCalendar.Invalidate();
}

CWnd* CMFCCalendarView::GetNotifyTarget() const
{
    CWnd* parent = GetParent();
    // A splitter is itself a window between view and panel, so one more step up is needed to reach
    // the panel.
    if (parent && dynamic_cast<CBCGPSplitterWnd*>(parent)) parent = parent->GetParent();
    return parent;
}

LRESULT CMFCCalendarView::OnCalendarSelChanged(WPARAM wParam, LPARAM lParam)
{
    CWnd* target = GetNotifyTarget();
    return target ? target->SendMessage(BCGM_CALENDAR_ON_SELCHANGED, wParam, lParam) : 0;
}
