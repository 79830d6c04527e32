#include "InstallerApp.h"

#include "InstallerDlg.h"
#include "InstallerServices.h"
#include "KitMessageBox.h"
#include "SingleInstanceExchange.h"
#include "WebAccess.h"

CInstallerApp::CInstallerApp() : CWinApp(u"Installer"), m_InstanceChecker(SingleInstanceExchange::kInstanceName) {}

CInstallerApp* GetInstallerApp() { return dynamic_cast<CInstallerApp*>(AfxGetApp()); }

BOOL CInstallerApp::InitInstance()
{
    // The user texts follow the user's UI language by themselves (German or English). The
    // Installer runs as the desktop user: only the package program's steps ask for an
    // administrator's rights (pkexec), and a refusal there shows string 116.
    if (!CWebAccess::Startup()) {
        InstallerMessageBox(nullptr, InstallerString(IDS_INSTALLER_SOCKETS_FAILED), m_pszAppName, MB_OK);
        return FALSE;
    }
    m_bQanvisRuns = m_InstanceChecker.PreviousInstanceRunning();

    auto* dlg = new CInstallerDlg(m_lpCmdLine);
    if (dlg->HandleStartOptions()) {
        delete dlg;
        return FALSE;
    }
    m_pMainWnd = dlg;
    if (!dlg->Create(CInstallerDlg::IDD)) {
        m_pMainWnd = nullptr;
        delete dlg;
        return FALSE;
    }
    dlg->ShowWindow(SW_HIDE);
    dlg->PostMessage(WM_QANVIS_INSTALLER_UPDATENOW, 0, 0);
    return TRUE;
}
