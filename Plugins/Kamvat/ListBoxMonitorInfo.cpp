/*
 * Shows monitor entries as rows that hold a pointer to the entry and no text. SetMonitorInfos
 * fills the rows, DrawCell goes from row to entry to column text at paint time, and
 * GetSelectedMonitorInfo hands back that same pointer.
 */
#include "ListBoxMonitorInfo.h"

#include "KitList.h"
#include "LocalAutoMutex.h"

IMPLEMENT_DYNAMIC(CListBoxMonitorInfo, CListBoxMultiColumn)

namespace {
const int kWidths[] = {50, 40, 40, 80, 70, 40, 60, 130, 30, 40};
// Runs parallel to kWidths, so a new column goes into both at the same index; -1 marks the column
// that shows the type name.
const int kFields[] = {CMonitorInfo::FIELD_DATE,
                       CMonitorInfo::FIELD_TIME,
                       CMonitorInfo::FIELD_PID,
                       CMonitorInfo::FIELD_USER,
                       CMonitorInfo::FIELD_IP,
                       CMonitorInfo::FIELD_PORT,
                       -1,
                       CMonitorInfo::FIELD_CHANNEL,
                       CMonitorInfo::FIELD_AU,
                       CMonitorInfo::FIELD_SERVICE};
}  // namespace

CListBoxMonitorInfo::CListBoxMonitorInfo()
{
    // The active caption's gradient stands for the selection.
    SetColors(BGKitColors::Highlight(), 0xFFFFFF, 0xFFFFFF, 0x000000);
    SetColumns(kWidths, static_cast<int>(sizeof kWidths / sizeof kWidths[0]));
}

CString CListBoxMonitorInfo::GetColumnText(const CMonitorInfo& info, int nColumn)
{
    // Column 6 finds -1 and gives the type name; column 10 is past the end and gives an empty
    // string.
    if (nColumn < 0 || nColumn >= static_cast<int>(sizeof kFields / sizeof kFields[0])) return CString();
    return kFields[nColumn] < 0 ? info.GetTypeName() : info.GetField(kFields[nColumn]);
}

void CListBoxMonitorInfo::SetMonitorInfos(CMonitorInfoArray* pInfos)
{
    // A null array leaves the present rows standing instead of clearing them.
    if (!pInfos) return;
    ResetContent();
    CLocalAutoMutex lock(pInfos->GetMutex(), 0);
    for (int i = 0; i < pInfos->GetSize(); ++i) {
        CMonitorInfo* p = pInfos->GetAt(i);
        if (p && !p->HasLogText()) AddItem(u"", p);
    }
    Invalidate();
}

CMonitorInfo* CListBoxMonitorInfo::GetSelectedMonitorInfo() const
{
    return static_cast<CMonitorInfo*>(GetItemObject(GetCurSel()));
}

void CListBoxMonitorInfo::DrawCell(CDC* pDC, const CRect& rcCell, int nIndex, int nColumn)
{
    const auto* info = static_cast<const CMonitorInfo*>(GetItemObject(nIndex));
    if (!info) return;
    pDC->DrawText(GetColumnText(*info, nColumn), rcCell, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
}
