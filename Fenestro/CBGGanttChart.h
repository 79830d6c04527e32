// The Gantt bases of the schedule plug-ins: a chart that keeps its time delta in a registry-backed
// archive, and the grid, item storage and view of the Gantt control.
#pragma once

#include "KitGantt.h"

class CArchive;

class AFX_EXT_CLASS CBGGanttChart : public CBCGPGanttChart {
    DECLARE_SERIAL(CBGGanttChart)

public:
    CBGGanttChart();
    explicit CBGGanttChart(COleDateTimeSpan timeDelta);

    static const COleDateTimeSpan m_DefaultTimeSpan;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;
    void SetLeftmostDateTime(const COleDateTime& dt) override;
    void Serialize(CArchive& ar) override;
    // The archive below the application's registry key; NULL or empty: no persistence.
    virtual LPCTSTR GetArchiveName() const { return nullptr; }
    virtual BOOL SaveContent();
    virtual BOOL LoadContent();

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnToolTipText(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDestroy();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    CString GetToolTipTextAt(CPoint pt) override;

    COleDateTimeSpan m_TimeDelta;
};

class AFX_EXT_CLASS CBGGanttGrid : public CBCGPGanttGrid {
    DECLARE_DYNAMIC(CBGGanttGrid)

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
};

class AFX_EXT_CLASS CBGGanttItemStorage : public CBCGPGanttItemStorage {
public:
    explicit CBGGanttItemStorage(CWnd* pOwner) : CBCGPGanttItemStorage(pOwner) {}
    ~CBGGanttItemStorage() override { RemoveAll(); }
};

// Until the framework's view classes exist, the view is a plain window holding the control.
class AFX_EXT_CLASS CBGGanttView : public CBCGPGanttView {
    DECLARE_DYNCREATE(CBGGanttView)

public:
    // Edits made in the grid are not written back to the items.
    BOOL OnGridRowWriteData(BCGP_GANTT_CONTROL_ROW& row) override;
    void OnInitialUpdate() override { CBCGPGanttView::OnInitialUpdate(); }
};
