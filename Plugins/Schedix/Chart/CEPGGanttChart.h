// The programme guide as a Gantt chart: a collapsible row per bouquet, a row per channel and a
// bar per event up to the guide's end, plus the user-defined recordings of each channel. Runs on
// the UI thread.
#pragma once

#include "BouquetArray.h"
#include "CBGGanttChart.h"
#include "CEPGGanttItem.h"
#include "RecordInfoArray.h"
#include "SignalMutex.h"

class AFX_EXT_CLASS CEPGGanttChart : public CBGGanttChart {
    DECLARE_DYNAMIC(CEPGGanttChart)

public:
    CEPGGanttChart();
    ~CEPGGanttChart() override;

    // Rebuilds all rows from the bouquets: bouquet rows, and hidden channel rows below them.
    void FillFromBouquets(CBouquetArray& bouquets);
    // Gives the channel's row the channel and its guide, then lays the rows out again.
    void UpdateChannel(CChannel* pChannel);
    void RefreshLayout();
    // Forgets the layout, the rows and the selection.
    void ClearAll();

    int GetItemHeight(const CBCGPGanttItem* pItem) const override;
    int GetItemBarHeight(const CBCGPGanttItem* pItem) const override;
    CString QueryToolTipText(const CBCGPGanttItem* pItem) const override
    {
        return CBGGanttChart::QueryToolTipText(pItem);
    }
    void UpdateItemsLayout() override;
    CBCGPGanttControl* GetGanttControl() const;
    // Picks the header rows and grid spacings for the zoom and the chart's font.
    void UpdateHeaders() override;
    LPCTSTR GetArchiveName() const override { return u"SETTINGS\\Schedix\\EPGGantChart"; }

    // Guards the storage, the row layout and m_pSelectedItem.
    CSignalMutex m_LayoutLock;
    // The chart's own copy of the dated record list.
    CRecordInfoArray m_RecordList;
    // The selected bar; it belongs to the row layout.
    CEPGGanttItem* m_pSelectedItem = nullptr;
    // Events starting later are not shown.
    COleDateTime m_dtEPGEnd;

protected:
    CBCGPGanttItemStorage* QueryItemStorage() override;
    CBCGPGanttRenderer* QueryRenderer() override;
    void DoPaint(CDC* pDC) override;

    DECLARE_MESSAGE_MAP()
    afx_msg void OnDestroy();

private:
    void DeleteLayout();
    static CEPGGanttItem* RowCopy(const CEPGGanttItem& row);
    // The scroll range reaches from the leftmost time to the guide's end.
    void UpdateScrollRange();
    void RepaintNow();
    // Lays out the bars of one channel row: its events up to the guide's end and its
    // user-defined recordings, on the row band at y of height h, bars b high.
    void AppendChannelBars(CEPGGanttItem& row, int y, int h, int b, std::vector<CRowLayout>& out);
    // Replaces the bars of a laid-out channel row; FALSE when the whole layout must be redone.
    BOOL RelayChannelRow(CEPGGanttItem& row);
};
