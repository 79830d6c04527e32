/*
 * Hosts a real date-and-time window inside a ribbon element and keeps the date in step both ways.
 * The window is made at the first layout with a non-empty rectangle, then moved, shown, hidden and
 * enabled along with the element. A change in the control arrives through OnDateChanged and goes
 * to SetDate, which stores it and hands it to the other pickers with the same ID. m_Date does not
 * depend on the window, so a control made anew starts with the current date.
 */
#include "CBGRibbonDateTimePicker.h"

#include "Font.h"
#include "KitList.h"

IMPLEMENT_DYNCREATE(CBGRibbonDateTimePicker, CBCGPBaseRibbonElement)

#ifndef SW_SHOWNOACTIVATE
#define SW_SHOWNOACTIVATE 4
#endif

void CRibbonDateTimeCtrl::OnDateChanged()
{
    CBCGPDateTimeCtrl::OnDateChanged();
    if (m_pPicker) m_pPicker->SetDate(GetDate());
}

CBGRibbonDateTimePicker::CBGRibbonDateTimePicker()
    : m_Date(0.0), m_dwDateTimeStyle(CBCGPDateTimeCtrl::DTM_DATE | CBCGPDateTimeCtrl::DTM_TIME), m_pDateTimeCtrl(nullptr)
{
}

CBGRibbonDateTimePicker::CBGRibbonDateTimePicker(UINT nID, const COleDateTime& date, UINT) : CBGRibbonDateTimePicker()
{
    m_nID = nID;
    SetDate(date);
}

CBGRibbonDateTimePicker::~CBGRibbonDateTimePicker() { DestroyCtrl(); }

void CBGRibbonDateTimePicker::SetDate(const COleDateTime& date)
{
    // Equal dates (both valid and less than half a second apart, or both null) change nothing.
    if (date != m_Date) {
        // Stored before the control is told, so a change notice coming back from the control finds
        // equal dates and does not set it again.
        m_Date = date;
        if (m_pDateTimeCtrl && m_pDateTimeCtrl->GetSafeHwnd()) m_pDateTimeCtrl->SetDate(m_Date);
        Redraw();
    }
    if (m_bIsSyncing || !m_pRibbonBar) return;
    std::vector<CBCGPBaseRibbonElement*> copies;
    m_pRibbonBar->GetElementsByID(m_nID, copies);
    for (CBCGPBaseRibbonElement* e : copies) {
        if (e == this || !e->IsKindOf(RUNTIME_CLASS(CBGRibbonDateTimePicker))) continue;
        // A copy marked as syncing takes the date but does not pass it on. Copies are served even
        // when the date is unchanged, so without the mark two pickers would call each other
        // without end.
        e->m_bIsSyncing = TRUE;
        static_cast<CBGRibbonDateTimePicker*>(e)->SetDate(date);
        e->m_bIsSyncing = FALSE;
    }
}

// Measures with a probe that has no window, so a size is available before the control exists. For
// date and time parts measuring 100 by 13, the width is 100 + 2 + 30 for the spin buttons + 17 for
// the drop calendar + 20 = 169 and the height is 21; without the date part the 17 is left out.
CSize CBGRibbonDateTimePicker::GetIntermediateSize(CDC* pDC)
{
    CBCGPDateTimeCtrl probe;
    const UINT state = CBCGPDateTimeCtrl::DTM_SPIN | ((m_dwDateTimeStyle & CBCGPDateTimeCtrl::DTM_DATE) ? CBCGPDateTimeCtrl::DTM_DATE | CBCGPDateTimeCtrl::DTM_DROPCALENDAR : 0) |
                       ((m_dwDateTimeStyle & CBCGPDateTimeCtrl::DTM_TIME) ? CBCGPDateTimeCtrl::DTM_TIME | CBCGPDateTimeCtrl::DTM_TIME24HBYLOCALE : 0);
    probe.SetState(state, 0xFFFFFFFFu);
    const CSize parts = probe.MeasureParts(pDC);
    int width = parts.cx + 2;
    if (state & CBCGPDateTimeCtrl::DTM_CHECKBOX) width += 2 * parts.cy;
    if (state & CBCGPDateTimeCtrl::DTM_SPIN) width += 2 * 15;
    if (state & CBCGPDateTimeCtrl::DTM_DROPCALENDAR) width += 17;
    width += 20;
    // The text height plus the edit's frame, so the control fits a row of small buttons.
    return CSize(width, parts.cy + 8);
}

CSize CBGRibbonDateTimePicker::GetRegularSize(CDC* pDC) { return GetIntermediateSize(pDC); }

CRibbonDateTimeCtrl* CBGRibbonDateTimePicker::CreateDateTimeCtrl(CWnd* pWndParent)
{
    auto* ctrl = new CRibbonDateTimeCtrl(this);
    if (!ctrl->Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 0, 0), pWndParent, m_nID)) {
        delete ctrl;
        return nullptr;
    }
    // These flags must stay in line with those GetIntermediateSize measures, or the control would
    // not fit its slot.
    UINT state = CBCGPDateTimeCtrl::DTM_SPIN;
    if (m_dwDateTimeStyle & CBCGPDateTimeCtrl::DTM_DATE) state |= CBCGPDateTimeCtrl::DTM_DATE | CBCGPDateTimeCtrl::DTM_DROPCALENDAR;
    if (m_dwDateTimeStyle & CBCGPDateTimeCtrl::DTM_TIME) state |= CBCGPDateTimeCtrl::DTM_TIME | CBCGPDateTimeCtrl::DTM_TIME24HBYLOCALE;
    const UINT mask = CBCGPDateTimeCtrl::DTM_CHECKBOX | CBCGPDateTimeCtrl::DTM_TIME24H | CBCGPDateTimeCtrl::DTM_TIME24HBYLOCALE |
                      CBCGPDateTimeCtrl::DTM_DROPCALENDAR | CBCGPDateTimeCtrl::DTM_TIME | CBCGPDateTimeCtrl::DTM_DATE |
                      CBCGPDateTimeCtrl::DTM_SPIN;
    ctrl->SetState(state, mask);
    return ctrl;
}

void CBGRibbonDateTimePicker::OnAfterChangeRect(CDC* pDC)
{
    CBCGPBaseRibbonElement::OnAfterChangeRect(pDC);
    // An empty rectangle hides the control but keeps it for the next layout.
    if (m_rect.IsRectEmpty()) {
        if (m_pDateTimeCtrl && m_pDateTimeCtrl->GetSafeHwnd()) m_pDateTimeCtrl->ShowWindow(SW_HIDE);
        return;
    }
    m_bIsVisible = TRUE;
    if (!m_pDateTimeCtrl) {
        CWnd* parent = GetParentWnd();
        if (!parent || !parent->GetSafeHwnd()) return;
        m_pDateTimeCtrl = CreateDateTimeCtrl(parent);
        if (!m_pDateTimeCtrl) return;  // tried again at the next layout
        OnChangeRibbonFont();
        m_pDateTimeCtrl->SetDate(m_Date);
    }
    // One pixel is left free at each side: a rectangle from 10 to 110 gives x 11 and width 98.
    m_pDateTimeCtrl->MoveWindow(m_rect.left + 1, m_rect.top, m_rect.Width() - 2, m_rect.Height(), TRUE);
    m_pDateTimeCtrl->ShowWindow(SW_SHOWNOACTIVATE);
}

void CBGRibbonDateTimePicker::OnShow(BOOL bShow)
{
    if (!m_pDateTimeCtrl || !m_pDateTimeCtrl->GetSafeHwnd()) return;
    // Closed first, so the calendar does not stay open beside a hidden control.
    if (!bShow) m_pDateTimeCtrl->OnShowCalendarPopup(FALSE);
    m_pDateTimeCtrl->ShowWindow(bShow ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void CBGRibbonDateTimePicker::CopyFrom(const CBCGPBaseRibbonElement& src)
{
    CBCGPBaseRibbonElement::CopyFrom(src);
    if (src.IsKindOf(RUNTIME_CLASS(CBGRibbonDateTimePicker))) {
        const auto& picker = static_cast<const CBGRibbonDateTimePicker&>(src);
        // Set directly, not through SetDate, so copying an element does not send its date to the
        // other pickers.
        m_Date = picker.m_Date;
        m_dwDateTimeStyle = picker.m_dwDateTimeStyle;
    }
    DestroyCtrl();  // the next layout makes a fresh one
}

void CBGRibbonDateTimePicker::OnChangeRibbonFont()
{
    if (!m_pDateTimeCtrl || !m_pRibbonBar || !m_pRibbonBar->GetSafeHwnd()) return;
    m_pDateTimeCtrl->SendMessage(WM_SETFONT, static_cast<WPARAM>(m_pRibbonBar->SendMessage(WM_GETFONT)), TRUE);
}

void CBGRibbonDateTimePicker::Redraw()
{
    CBCGPBaseRibbonElement::Redraw();
    if (m_pDateTimeCtrl && m_pDateTimeCtrl->GetSafeHwnd() && m_pDateTimeCtrl->IsWindowVisible()) m_pDateTimeCtrl->UpdateWindow();
}

// The NULL test and the reset at the end allow repeated calls, as from CopyFrom and later the
// destructor.
void CBGRibbonDateTimePicker::DestroyCtrl()
{
    if (!m_pDateTimeCtrl) return;
    m_pDateTimeCtrl->DestroyWindow();
    delete m_pDateTimeCtrl;
    m_pDateTimeCtrl = nullptr;
}

void CBGRibbonDateTimePicker::OnSetFocus(BOOL bSet)
{
    if (!m_pDateTimeCtrl || !m_pDateTimeCtrl->IsWindowVisible()) return;
    if (bSet) {
        m_pDateTimeCtrl->SetFocus();
    } else if (m_pRibbonBar) {
        m_pRibbonBar->SetKeyboardFocus(TRUE);
        m_pRibbonBar->SetFocus();
        // The base version is enough here, as the control itself is updated just below.
        CBCGPBaseRibbonElement::Redraw();
    }
    m_pDateTimeCtrl->UpdateWindow();
}

void CBGRibbonDateTimePicker::OnEnable(BOOL bEnable)
{
    if (m_pDateTimeCtrl && m_pDateTimeCtrl->GetSafeHwnd()) m_pDateTimeCtrl->EnableWindow(bEnable);
}
