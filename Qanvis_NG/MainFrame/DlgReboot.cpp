/*
 * Builds a fixed 300 x 64 popup in OnInitDialog, starts the marquee once its control has been
 * created, and stops it again in OnDestroy.
 */
#include "DlgReboot.h"

#include <QWidget>

#include "MainFrame.h"
#include "ThreadedTimer.h"

IMPLEMENT_DYNCREATE(CDlgReboot, CBGPopupDlg)

BEGIN_MESSAGE_MAP(CDlgReboot, CBGPopupDlg)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgReboot::CDlgReboot(CWnd* pOwner) : m_pOwner(pOwner), m_wndProgress(TRUE)
{
    m_nIDTemplate = IDD;
    CMainFrame::EnsureResources();
}

BOOL CDlgReboot::OnInitDialog()
{
    CBCGPPopupDlg::OnInitDialog();
    EnableVisualManagerStyle();
    CString text;
    text.LoadString(IDC_TEXT);
    m_wndText.Create(text, WS_CHILD | WS_VISIBLE, CRect(12, 10, 288, 30), this, IDC_TEXT);
    m_wndProgress.Create(WS_CHILD | WS_VISIBLE, CRect(12, 38, 288, 54), this, IDC_PROGRESS);
    m_wndProgress.SetTimeOut(4 * THREADED_TIMER_SLEEP_TIMEOUT_MIN);
    m_wndProgress.Start(FALSE);
    if (QWidget* w = GetWidget()) w->setFixedSize(300, 64);
    return TRUE;
}

void CDlgReboot::OnDestroy()
{
    // Stopped first, so the marquee is no longer running when the base class handles the
    // destruction.
    m_wndProgress.Stop();
    CBGPopupDlg::OnDestroy();
}
