/*
 * Keeps each control's tip text in a map by window handle and shows it through the Qt widget's own
 * tool tip. AddTool and DelTool change map and widget together.
 */
#include "InfoTooltipCtrl.h"

#include <QWidget>

IMPLEMENT_DYNCREATE(CInfoTooltipCtrl, CBGToolTipCtrl)

CInfoTooltipCtrl::~CInfoTooltipCtrl()
{
    // Controls that still live lose the tip they got here.
    for (const auto& tool : m_tools) {
        // The map holds handles, not pointers, so a control that is already gone is simply not
        // found.
        CWnd* pWnd = CWnd::FromHandle(tool.first);
        if (QWidget* w = pWnd ? pWnd->GetWidget() : nullptr) w->setToolTip(QString());
    }
}

BOOL CInfoTooltipCtrl::AddTool(CWnd* pWnd, LPCTSTR lpszText)
{
    QWidget* w = pWnd ? pWnd->GetWidget() : nullptr;
    // An empty text is refused before the map is touched, so an earlier tip stays.
    if (!w || !lpszText || !*lpszText) return FALSE;
    m_tools[pWnd->GetSafeHwnd()] = lpszText;
    w->setToolTip(QString::fromUtf16(lpszText));
    return TRUE;
}

BOOL CInfoTooltipCtrl::DelTool(CWnd* pWnd)
{
    if (!pWnd) return FALSE;
    const auto it = m_tools.find(pWnd->GetSafeHwnd());
    if (it == m_tools.end()) return FALSE;
    m_tools.erase(it);
    if (QWidget* w = pWnd->GetWidget()) w->setToolTip(QString());
    return TRUE;
}

CString CInfoTooltipCtrl::GetToolText(CWnd* pWnd) const
{
    if (!pWnd) return CString();
    const auto it = m_tools.find(pWnd->GetSafeHwnd());
    return it == m_tools.end() ? CString() : it->second;
}
