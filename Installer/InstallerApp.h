// The Installer's application object and its start-up.
#pragma once

#include "InstanceChecker.h"
#include "WinApp.h"

// Strings of the application frame.
#define IDS_INSTALLER_SOCKETS_FAILED 101
#define IDS_INSTALLER_CAPTION 115
#define IDS_INSTALLER_NEEDS_ADMIN 116

class CInstallerDlg;

class AFX_EXT_CLASS CInstallerApp : public CWinApp {
public:
    CInstallerApp();

    // Language, administrator check, network start, the single-instance look-up, stage 1 of the
    // command line, then the hidden dialog with "QANVIS_INSTALLER_UPDATENOW" posted to it. FALSE
    // ends the program at once.
    BOOL InitInstance() override;

    BOOL IsQanvisRunning() const { return m_bQanvisRuns; }
    CInstanceChecker& GetInstanceChecker() { return m_InstanceChecker; }

    // The command line without the program name.
    CString m_lpCmdLine;

protected:
    CInstanceChecker m_InstanceChecker;
    BOOL m_bQanvisRuns = FALSE;
};

// The application object, or nullptr.
AFX_EXT_CLASS CInstallerApp* GetInstallerApp();

// The Installer program's run once Qt's application object exists: the options from the command
// line, the application's start and loop, and a private copy's removal at the end. Its exit code.
int RunInstallerProgram(int argc, char** argv);
