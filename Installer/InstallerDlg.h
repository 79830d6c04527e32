// The Installer's dialog: the first stage of the command line (before the window exists), and
// the window that the option engine runs in once "QANVIS_INSTALLER_UPDATENOW" arrives.
#pragma once

#include "Dialog.h"
#include "SortableStringArray.h"
#include "SystemRestorePoint.h"

// Registered when the program loads.
extern AFX_EXT_CLASS const UINT WM_QANVIS_INSTALLER_UPDATENOW;
extern AFX_EXT_CLASS const UINT WM_QANVSNG_INSTALLER_SHUTDOWN;

// The part of the command line not yet processed, one for the process; options remove their own
// text from the left.
AFX_EXT_CLASS CString& PendingCommandLine();

// Strings of the command engine.
#define IDS_INSTALLER_UNINSTALLING 104
#define IDS_INSTALLER_INSTALLING 105
#define IDS_INSTALLER_DOWNLOADING 106
#define IDS_INSTALLER_DOWNLOAD_FAILED 107
#define IDS_INSTALLER_CLOSING 108
#define IDS_INSTALLER_DEFAULT_LINE 109
#define IDS_INSTALLER_PRODUCT 110
#define IDS_INSTALLER_CHECKING 112
#define IDS_INSTALLER_CHECK_FAILED 113
#define IDS_INSTALLER_ASK_DOWNLOAD 114
#define IDS_INSTALLER_RESTORE_POINT 117
#define IDS_INSTALLER_BAD_SIGNATURE 118
#define IDS_INSTALLER_INSTALL_FAILED_RESTORED 119
#define IDS_INSTALLER_INSTALL_FAILED 120
#define IDS_INSTALLER_NOT_OFFERED 121
#define IDS_INSTALLER_INSTALL_FAILED_UNCHANGED 122
#define IDS_INSTALLER_PACKAGES_BUSY 123
#define IDS_INSTALLER_INSTALLED_UNREADABLE 124

// Result codes of the package program, as the Installer keeps them.
#define INSTALLER_PACKAGE_FAILED 1603u
#define INSTALLER_PACKAGE_RESTART 3010u
// Exit statuses of the package program besides success and 1603's low byte: a failed replacement
// after which the previous version is back, and a package that is not what it was offered as.
#define INSTALLER_PACKAGE_STATUS_RESTORED 68u
#define INSTALLER_PACKAGE_STATUS_REFUSED 69u
// A failed replacement that left the installed version as it was; another package manager at work
// (nothing done); the installed version could not be read (nothing done).
#define INSTALLER_PACKAGE_STATUS_UNCHANGED 70u
#define INSTALLER_PACKAGE_STATUS_BUSY 71u
#define INSTALLER_PACKAGE_STATUS_UNREADABLE 72u
// Refused before anything changed: a command line the package program does not take, a package
// file it does not take (a link, not a regular file, not the user's), a package not validly signed.
#define INSTALLER_PACKAGE_STATUS_BAD_LINE 73u
#define INSTALLER_PACKAGE_STATUS_BAD_FILE 74u
#define INSTALLER_PACKAGE_STATUS_BAD_SIGNATURE 75u
// pkexec's own: the rights were refused or the dialog dismissed, or nobody could be asked.
#define INSTALLER_ELEVATION_REFUSED 126u
#define INSTALLER_ELEVATION_NOT_ASKED 127u

// The dialog's progress bar (a range of its own, unlike the kit's 0..100 bar).
class AFX_EXT_CLASS CInstallerProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    void SetRange(int nLower, int nUpper);
    void GetRange(int& nLower, int& nUpper) const;
    int SetPos(int nPos);
    int GetPos() const { return m_nPos; }

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    int m_nLower = 0, m_nUpper = 100, m_nPos = 0;
};

// The dialog's status text.
class AFX_EXT_CLASS CInstallerStatic : public CWnd {
public:
    BOOL Create(const RECT& rect, CWnd* pParentWnd, UINT nID);

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
};

class AFX_EXT_CLASS CInstallerDlg : public CDialog {
public:
    enum { IDD = 102 };
    enum { IDC_STATUS = 1000, IDC_PROGRESS = 1001, ID_TIMER = 1000 };

    // The command line becomes the process-wide one.
    explicit CInstallerDlg(LPCTSTR lpszCommandLine, CWnd* pParent = nullptr);
    ~CInstallerDlg() override;

    // Stage 1: "/shadow" and "/runas" (and "/runasandshowreceiverSettings"). TRUE ends the
    // program: nothing of the command line is left for the dialog.
    BOOL HandleStartOptions();

    BOOL IsRunAs() const { return m_bRunAs; }

    // Where the engine goes; the build's settings unless changed before the run.
    // The settings every dialog of this program starts with: the build's (a test program of the
    // whole road sets its own before the dialog exists).
    struct Settings {
        CString server, counter, packageProgram, packageKey;
        // Where the package step's log goes: a folder only the Installer's user may write.
        CString logFolder;
        // The update server as the starting program handed it over (empty: none); a restart
        // from a copy gets it again.
        CString handedOver;
        // What runs the package program's root steps for a user who is not root (pkexec).
        CString elevator;
    };
    // The update server handed over by the program that started the Installer: the server and,
    // below its root, the counter. FALSE (nothing changed) for anything but an http or https
    // address.
    static BOOL TakeUpdateServer(Settings& settings, const CString& address);
    static Settings& ProgramSettings();
    // Whether the Installer was started through polkit (it then holds the rights of an
    // administrator who was asked for an update).
    static BOOL StartedThroughPolkit();
    // Whether the command line asks for nothing but what the program's update and uninstall lines
    // need: the product's own packages and product code, "/runas" of this Installer only, no
    // "/shadow", no unknown word. The first thing refused goes to `refused`.
    static BOOL CheckLineForRights(const CString& line, CString& refused);
    void SetUpdateServer(LPCTSTR lpszBase, LPCTSTR lpszCounter);
    void SetPackageProgram(LPCTSTR lpszProgram) { m_strPackageProgram = lpszProgram; }
    void SetPackageKey(LPCTSTR lpszKeyFile) { m_strPackageKey = lpszKeyFile; }
    void SetLogFolder(LPCTSTR lpszFolder) { m_strLogFolder = lpszFolder; }
    void SetElevator(LPCTSTR lpszElevator) { m_strElevator = lpszElevator; }
    // The package step's log: the log folder (made when missing) and "QanvisInstallerNG.log".
    CString LogPath();
    // How long the engine waits for QanvisNG to end after it agreed to close.
    void SetShutdownWaitLimit(DWORD dwMilliseconds) { m_dwShutdownWaitLimit = dwMilliseconds; }

    // What the dialog shows and keeps.
    const CString& GetTitle() const { return m_strTitle; }
    CString GetStatusText() const;
    CInstallerProgressCtrl& GetProgress() { return m_wndProgress; }
    const CString& GetDownloadedName() const { return m_strDownloadedName; }
    DWORD GetInstallExitCode() const { return m_dwInstallExitCode; }
    DWORD GetUninstallExitCode() const { return m_dwUninstallExitCode; }

    // String 109 of the user's language, formatted with the running version's own package name.
    static CString DefaultCommandLine();
    // The language tag of the user's UI language: "de-de" for German, else "en-us".
    static CString LanguageTag();
    // The running version: the version of the package this Installer was built for, so the
    // installed version is never offered as newer.
    static CString RunningVersion();
    // The product prefix: string 110 and the platform word.
    static CString ProductPrefix();
    // The download folder: the application-data folder, string 110 and "/".
    static CString DownloadFolder();

    // The progress callback of the download.
    static void OnDownloadProgress(WORD wPercent, ULONGLONG ullTotal, ULONGLONG ullReceived, void* pDialog);

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The run decides when the dialog goes: Enter does not end it (a close request goes to
    // OnCancel, which asks the run to end).
    void OnOK() override {}
    // A close request ends the run at its next step; a transfer under way is stopped.
    void OnCancel() override;
    void PostNcDestroy() override;
    afx_msg void OnDestroy();
    LRESULT OnUpdateNow(WPARAM wParam, LPARAM lParam);
    LRESULT OnKickIdle(WPARAM wParam, LPARAM lParam);

    // Takes the program path from the command line and starts it with the Installer's rights.
    void StartWithRights();
    // The rest of the line for a restart from a copy: the handed-over update server first.
    CString ShadowArguments(const CString& rest) const;

    // Steps of the engine.
    void ShowStatus(const CString& text);
    void Refresh();
    void ShowProgress(BOOL bShow);
    int MessageBox(const CString& text, UINT nType);
    void ShutdownHandshake();
    void OnCheckUpdates();
    void OnUninstall(BOOL bOnly);
    // Where the installed version is kept during an update, and its removal.
    static CString KeptPackagePath();
    void RemoveKeptPackage();
    void OnInstall();
    void OnCreateRestorePoint();
    void OnCommitRestorePoint();
    void OnTitle();
    // FALSE when the run must end (the download or its check failed).
    BOOL OnDownload();
    void OnIncrement();
    void OnUnknownOption();
    // Takes the argument of "/download" and "/increment": quoted, else up to the next blank.
    CString TakeArgument();
    // Runs the package program with the argument string; its result code (1603 when it could not
    // be started at all).
    DWORD RunPackageProgram(const CString& arguments, DWORD* pStatus = nullptr);
    // Runs a root step of the package program ("--update <file>", "--remove"): through the
    // elevator unless the Installer is root itself. Its result code; the exit status goes to
    // pStatus. A refused or cancelled authentication shows the administrator-rights message and
    // sets *pRefused.
    DWORD RunRootStep(const CString& arguments, DWORD* pStatus, BOOL* pRefused);
    // Checks the downloaded package; a package that fails is deleted and named in a message.
    BOOL CheckPackage(const CString& name, const CString& localPath);
    // Checks that the package is the product at the version its name offers and newer than the
    // installed one; one that is not is deleted and named in a message.
    BOOL CheckOffered(const CString& name, const CString& localPath);
    // The version part of an installer name of this product and language; empty when it has none.
    CString OfferedVersion(const CString& name) const;
    // Adds a line to the log (a download that failed and why).
    void AppendToLog(const CString& line);
    void EndRun();

    CSystemRestorePoint m_RestorePoint;
    BOOL m_bRunAs = FALSE;
    CString m_strTitle;
    CSortableStringArray m_NewerNames;
    CInstallerStatic m_wndStatus;
    CString m_strDownloadedName;
    CInstallerProgressCtrl m_wndProgress;
    CString m_strChosenNewest;

    // Run state.
    BOOL m_bNoAsk = FALSE;
    DWORD m_dwUninstallExitCode = 0;
    DWORD m_dwInstallExitCode = 0;

    CString m_strUpdateServer, m_strCounter, m_strPackageProgram, m_strPackageKey, m_strLogFolder, m_strHandedOver,
        m_strElevator;
    // The downloaded package's signature, kept beside it for the install step's own check.
    CString m_strSignaturePath;
    // The user asked to close the dialog: the run ends at its next step.
    BOOL m_bCancelled = FALSE;
    // The installed version as a package, while an update replaces it (empty: none kept).
    CString m_strKeptPackage;
    // The product code "/uninstall" took when an "/install" follows: that install replaces it.
    CString m_strReplaceCode;
    // The package program as run: a private copy, so that it outlives the removal of the suite.
    CString m_strPackageCopy;
    DWORD m_dwShutdownWaitLimit = 30000;

    DECLARE_MESSAGE_MAP()
};

// Removes every leading blank (U+0020 only).
AFX_EXT_CLASS void RemoveLeadingBlanks(CString& s);
// Takes an argument from the line: the text between the first two double quotes when the line
// holds one (the text up to the closing quote goes with it), else the text before lpszEnd (the
// line then goes on after its first character), else the whole line.
AFX_EXT_CLASS CString TakeQuotedOrUpTo(CString& line, LPCTSTR lpszEnd);
// Whether s begins with the word (case-sensitive); the word is then removed.
AFX_EXT_CLASS BOOL TakeWord(CString& s, LPCTSTR lpszWord);
