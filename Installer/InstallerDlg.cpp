#include "InstallerDlg.h"

#include "InstallerServices.h"
#include "OsVersion.h"
#include "ProcessStarter.h"
#include "WinApp.h"

const UINT WM_QANVIS_INSTALLER_UPDATENOW = RegisterWindowMessage(u"QANVIS_INSTALLER_UPDATENOW");
const UINT WM_QANVSNG_INSTALLER_SHUTDOWN = RegisterWindowMessage(u"QANVSNG_INSTALLER_SHUTDOWN");

CString& PendingCommandLine()
{
    static CString line;
    return line;
}

void RemoveLeadingBlanks(CString& s)
{
    int n = 0;
    while (n < s.GetLength() && s[n] == u' ') ++n;
    if (n) s = s.Mid(n);
}

BOOL TakeWord(CString& s, LPCTSTR lpszWord)
{
    const std::u16string word(lpszWord);
    if (s.str().compare(0, word.size(), word) != 0) return FALSE;
    s = s.Mid(static_cast<int>(word.size()));
    return TRUE;
}

BEGIN_MESSAGE_MAP(CInstallerDlg, CDialog)
ON_REGISTERED_MESSAGE(WM_QANVIS_INSTALLER_UPDATENOW, OnUpdateNow)
END_MESSAGE_MAP()

CInstallerDlg::CInstallerDlg(LPCTSTR lpszCommandLine, CWnd* pParent) : CDialog(IDD, pParent)
{
    PendingCommandLine() = lpszCommandLine ? lpszCommandLine : u"";
    m_bRunAs = PendingCommandLine().Find(u"/runas") >= 0 ? TRUE : FALSE;
}

BOOL CInstallerDlg::HandleStartOptions()
{
    CString& line = PendingCommandLine();
    RemoveLeadingBlanks(line);
    if (TakeWord(line, u"/shadow")) {
        DWORD code = 0;
        StartProcessInTempDir(GetAppDir() + u"Installer", line, code);
        WaitPumping(500);
        return TRUE;
    }
    if (TakeWord(line, u"/runasandshowreceiverSettings") || TakeWord(line, u"/runas")) {
        StartWithRights();
        WaitPumping(500);
        RemoveLeadingBlanks(line);
        return line.IsEmpty() ? TRUE : FALSE;
    }
    return FALSE;
}

void CInstallerDlg::StartWithRights()
{
    CString& line = PendingCommandLine();
    RemoveLeadingBlanks(line);
    CString program;
    const int quote = line.Find(u'"');
    if (quote >= 0) {
        line = line.Mid(quote + 1);
        const int close = line.Find(u'"');
        if (close >= 0) {
            program = line.Left(close);
            line = line.Mid(close + 1);
        }
    } else if (const int next = line.Find(u" /"); next >= 0) {
        // Paths here are made of slashes themselves: the path ends at the blank before the next
        // option.
        program = line.Left(next);
        line = line.Mid(next + 1);
    } else {
        program = line;
        line.Empty();
    }
    if (!program.IsEmpty()) {
        DWORD code = 0;
        CInstallerProcessStarter starter;
        OSVERSIONINFOW version{sizeof(OSVERSIONINFOW), 0, 0, 0, 0, {0}};
        if (GetVersionExW(&version) && version.dwMajorVersion >= 6)
            starter.StartProcessAsUser(program, u"", code, FALSE);
        else starter.StartProcessElevated(program, u"", code, FALSE, TRUE);
    }
    RemoveLeadingBlanks(line);
}

LRESULT CInstallerDlg::OnUpdateNow(WPARAM, LPARAM)
{
    // The option engine of the dialog stage runs here; without it the run ends with the dialog.
    DestroyWindow();
    return 0;
}

void CInstallerDlg::PostNcDestroy()
{
    // The dialog is the main window: its end is the program's end.
    if (CWinApp* app = AfxGetApp()) {
        if (app->m_pMainWnd == this) {
            app->m_pMainWnd = nullptr;
            AfxPostQuitMessage(0);
        }
    }
    delete this;
}
