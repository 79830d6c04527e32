/*
 * Keeps a Gantt chart's time span from one run to the next: creation applies the constructor's
 * span and then loads the stored one over it, destruction writes the current one back. Both
 * directions go through Serialize, which carries a single double, the span in days. Nothing is
 * stored unless a derived class names an archive. Chart and grid also close an open popup menu
 * before they handle a left click.
 */
#include "CBGGanttChart.h"

#include <cmath>

#include "Archive.h"
#include "BCGKit.h"
#include "RegFile.h"
#include "Trace.h"

#ifndef TTN_NEEDTEXTW
// The unsigned subtraction wraps to 0xFFFFFDEE, the 32-bit pattern of -530.
#define TTN_NEEDTEXTW (0u - 530u)
#endif

// Days, hours, minutes, seconds: 30 seconds, which m_span holds as 30/86400, about 0.000347 days.
const COleDateTimeSpan CBGGanttChart::m_DefaultTimeSpan(0, 0, 0, 30);

IMPLEMENT_SERIAL(CBGGanttChart, CBCGPGanttChart, 0)

BEGIN_MESSAGE_MAP(CBGGanttChart, CBCGPGanttChart)
    ON_NOTIFY(TTN_NEEDTEXTW, 0, OnToolTipText)
    ON_WM_DESTROY()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

namespace {
void CloseActivePopupMenu()
{
    // Sent, not posted, so the menu has handled the close before the click goes on to the base
    // class.
    if (CBCGPPopupMenu::m_pActivePopupMenu && CBCGPPopupMenu::m_pActivePopupMenu->GetSafeHwnd())
        CBCGPPopupMenu::m_pActivePopupMenu->SendMessage(WM_CLOSE);
}
}  // namespace

CBGGanttChart::CBGGanttChart() : CBGGanttChart(m_DefaultTimeSpan) {}

CBGGanttChart::CBGGanttChart(COleDateTimeSpan timeDelta) : m_TimeDelta(timeDelta)
{
    m_bShowTooltips = TRUE;
}

BOOL CBGGanttChart::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CBCGPGanttChart::Create(dwStyle, rect, pParentWnd, nID)) return FALSE;
    if (!SetTimeDelta(m_TimeDelta, TRUE)) CTRACE(u"CBGGanttChart::Create: time span %g not usable", m_TimeDelta.m_span);
    // A stored span that cannot be read is traced and the constructor's span stays: the chart
    // is there and works, so its creation does not fail for it.
    LoadContent();
    return TRUE;
}

void CBGGanttChart::SetLeftmostDateTime(const COleDateTime& dt) { CBCGPGanttChart::SetLeftmostDateTime(dt); }

void CBGGanttChart::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // Asks the control rather than m_TimeDelta, which this class sets only in its constructor.
        ar << GetTimeDelta().m_span;
        return;
    }
    double days = 0;
    ar >> days;
    const COleDateTimeSpan span(days);
    if (!SetTimeDelta(span, TRUE)) {
        CTRACE(u"CBGGanttChart::Serialize: stored time span %g is out of range, keeping %g", days, GetTimeDelta().m_span);
        // The exception takes LoadContent into its catch block, which marks the archive
        // unreadable.
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName);
    }
}

BOOL CBGGanttChart::LoadContent()
{
    const LPCTSTR name = GetArchiveName();
    if (!name || !*name) return TRUE;
    CRegFile file;
    // An archive that does not open for reading counts as nothing stored, not as a failure;
    // SaveContent does report a failed open.
    if (!file.Open(name, CRegFile::modeReadReg, nullptr)) return TRUE;
    try {
        CArchiveExt ar(&file, CArchive::load, 4096);
        Serialize(ar);
        ar.Close();
    } catch (CException* e) {
        auto* ae = dynamic_cast<CArchiveException*>(e);
        CTRACE(CTRACE_LEVEL_FAILURE, u"CBGGanttChart::LoadContent: Serialize (Read) failed (cause %d)...", ae ? ae->m_cause : -1);
        e->Delete();
        // What could not be read is kept, not written over when the chart closes.
        CRegFile::MarkUnreadable(name);
        return FALSE;
    }
    return TRUE;
}

BOOL CBGGanttChart::SaveContent()
{
    const LPCTSTR name = GetArchiveName();
    if (!name || !*name) return TRUE;
    CRegFile file;
    if (!file.Open(name, CRegFile::modeWriteReg, nullptr)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CBGGanttChart::SaveContent: Serialize (Write) failed...");
        return FALSE;
    }
    try {
        CArchiveExt ar(&file, CArchive::store, 4096);
        Serialize(ar);
        // Close writes out what the archive still buffers and may throw, so it stays inside the
        // try and ahead of Commit.
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        CTRACE(CTRACE_LEVEL_FAILURE, u"CBGGanttChart::SaveContent: Serialize (Write) failed...");
        file.Abort();
        return FALSE;
    }
    if (!file.Commit()) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CBGGanttChart::SaveContent: Serialize (Write) failed...");
        return FALSE;
    }
    return TRUE;
}

void CBGGanttChart::OnDestroy()
{
    // Saved before the base class handles the destruction, while the control can still be asked
    // for its span; a failed save does not hold the destruction up.
    SaveContent();
    CBCGPGanttChart::OnDestroy();
}

void CBGGanttChart::OnToolTipText(NMHDR*, LRESULT* pResult)
{
    if (pResult) *pResult = 0;
}

CString CBGGanttChart::GetToolTipTextAt(CPoint pt)
{
    if (CBCGPPopupMenu::m_pActivePopupMenu) return CString();
    return CBCGPGanttChart::GetToolTipTextAt(pt);
}

void CBGGanttChart::OnLButtonDown(UINT nFlags, CPoint point)
{
    CloseActivePopupMenu();
    CBCGPGanttChart::OnLButtonDown(nFlags, point);
}

IMPLEMENT_DYNAMIC(CBGGanttGrid, CBCGPGanttGrid)

BEGIN_MESSAGE_MAP(CBGGanttGrid, CBCGPGanttGrid)
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

void CBGGanttGrid::OnLButtonDown(UINT nFlags, CPoint point)
{
    // The grid has its own message map, so the chart's handler does not cover its clicks.
    CloseActivePopupMenu();
    CBCGPGanttGrid::OnLButtonDown(nFlags, point);
}

IMPLEMENT_DYNCREATE(CBGGanttView, CBCGPGanttView)

BOOL CBGGanttView::OnGridRowWriteData(BCGP_GANTT_CONTROL_ROW&) { return FALSE; }
