// The Installer's dialog: the first stage of the command line (before the window exists), and
// the window that the option engine runs in once "QANVIS_INSTALLER_UPDATENOW" arrives.
#pragma once

#include "Dialog.h"

// Registered when the program loads.
extern AFX_EXT_CLASS const UINT WM_QANVIS_INSTALLER_UPDATENOW;
extern AFX_EXT_CLASS const UINT WM_QANVSNG_INSTALLER_SHUTDOWN;

// The part of the command line not yet processed, one for the process; options remove their own
// text from the left.
AFX_EXT_CLASS CString& PendingCommandLine();

class AFX_EXT_CLASS CInstallerDlg : public CDialog {
public:
    enum { IDD = 102 };

    // The command line becomes the process-wide one.
    explicit CInstallerDlg(LPCTSTR lpszCommandLine, CWnd* pParent = nullptr);

    // Stage 1: "/shadow" and "/runas" (and "/runasandshowreceiverSettings"). TRUE ends the
    // program: nothing of the command line is left for the dialog.
    BOOL HandleStartOptions();

    BOOL IsRunAs() const { return m_bRunAs; }

protected:
    LRESULT OnUpdateNow(WPARAM wParam, LPARAM lParam);
    void PostNcDestroy() override;

    // Takes the program path from the command line and starts it with the Installer's rights.
    void StartWithRights();

    BOOL m_bRunAs = FALSE;

    DECLARE_MESSAGE_MAP()
};

// Removes every leading blank (U+0020 only).
AFX_EXT_CLASS void RemoveLeadingBlanks(CString& s);
// Whether s begins with the word (case-sensitive); the word is then removed.
AFX_EXT_CLASS BOOL TakeWord(CString& s, LPCTSTR lpszWord);
