// The softcam monitor's client entries, one row each in ten columns (no header of its own).
#pragma once

#include "ListBoxMultiColumn.h"
#include "MonitorInfo.h"

class CListBoxMonitorInfo : public CListBoxMultiColumn {
    DECLARE_DYNAMIC(CListBoxMonitorInfo)

public:
    CListBoxMonitorInfo();
    // Shows every entry of the array that is not null and has no log text, in its order. The list
    // refers to the entries: the array must outlive what the list shows.
    void SetMonitorInfos(CMonitorInfoArray* pInfos);
    // The selected entry, NULL without one.
    CMonitorInfo* GetSelectedMonitorInfo() const;
    // The text of a column for an entry.
    static CString GetColumnText(const CMonitorInfo& info, int nColumn);

protected:
    void DrawCell(CDC* pDC, const CRect& rcCell, int nIndex, int nColumn) override;
};
