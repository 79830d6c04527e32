// Starting programs for the Installer, and the folders it works with. No shell is involved: an
// argument string is split into arguments by the Windows command-line rules, so the command
// lines the Installer builds keep their meaning (quotes group, backslashes escape quotes).
#pragma once

#include <string>
#include <vector>

#include "CString.h"
#include "Object.h"

// The exit code reported for a program that could not be started at all, so a start failure
// never reads as success.
#define INSTALLER_EXIT_START_FAILED 127u

class AFX_EXT_CLASS CInstallerProcessStarter : public CObject {
public:
    // pkexec runs the program with administrator rights. TRUE when pkexec was started (the exit
    // code is then 0, or the program's when waited for).
    virtual BOOL StartProcessElevated(LPCTSTR lpszProgram, LPCTSTR lpszArguments, DWORD& dwExitCode, BOOL bWait,
                                      BOOL bForceRunAs);
    // Starts the program (the path as it stands) with the Installer's own rights and the argument
    // string split by the Windows rules. With bWait the exit code is the program's.
    virtual BOOL StartProcessAsUser(LPCTSTR lpszProgram, LPCTSTR lpszArguments, DWORD& dwExitCode, BOOL bWait);
};

// Copies the program into a new private folder (mode 0700) below the temporary folder and starts
// the copy there without waiting. The copy finds its libraries in the original's folder.
AFX_EXT_CLASS BOOL StartProcessInTempDir(LPCTSTR lpszProgram, LPCTSTR lpszArguments, DWORD& dwExitCode);
// Copies the program into a new private folder (mode 0700) below the temporary folder; the copy's
// path, or FALSE. RemovePrivateCopy removes the copy and its folder again.
AFX_EXT_CLASS BOOL CopyIntoPrivateTempDir(LPCTSTR lpszProgram, CString& strCopy);
AFX_EXT_CLASS void RemovePrivateCopy(const CString& strCopy);
// Removes every private copy this process made and has not removed yet; safe in a signal handler.
AFX_EXT_CLASS void RemovePrivateCopiesNow();
// Whether the running program is a private copy that CopyIntoPrivateTempDir made.
AFX_EXT_CLASS BOOL IsOwnPrivateCopy();
// When the running program is such a private copy, removes it and its folder (at its end: the
// started copy is never waited for, so nobody else can).
AFX_EXT_CLASS void RemoveOwnPrivateCopy();
// Starts the program with the argument string and waits for its end. A program that cannot be
// started gives FALSE and INSTALLER_EXIT_START_FAILED. On the UI thread the wait keeps the
// windows served.
AFX_EXT_CLASS BOOL StartProcessAndWait(LPCTSTR lpszProgram, LPCTSTR lpszArguments, DWORD& dwExitCode);
// The same with some variables of the Installer's environment replaced ("NAME=value").
AFX_EXT_CLASS BOOL StartProcessAndWaitWith(LPCTSTR lpszProgram, LPCTSTR lpszArguments,
                                           const std::vector<std::string>& environment, DWORD& dwExitCode);

// Folders, each ending with "/": the Installer's own, the temporary folder ($TMPDIR, else /tmp),
// the system's program folder (/usr/bin), the user's application-data folder (XDG data home,
// made when missing; else the documents folder, else "/").
AFX_EXT_CLASS CString GetAppDir();
AFX_EXT_CLASS CString GetTempDir();
AFX_EXT_CLASS CString GetSystemDir();
AFX_EXT_CLASS CString GetAppDataDir();
// The text after the last "/", or the whole path.
AFX_EXT_CLASS CString GetFileName(const CString& path);

// The installed main program's product code: "{" + package + "}" when the package is installed
// (dpkg-query; DPKG_ADMINDIR selects another package database). FALSE and an empty code else.
AFX_EXT_CLASS BOOL GetProductCode(CString& strProductCode);

namespace InstallerCommandLine {
// Splits an argument string as the Windows C runtime does.
AFX_EXT_CLASS std::vector<std::u16string> Split(const std::u16string& line);
// Joins arguments back into one line that Split turns into the same arguments.
AFX_EXT_CLASS std::u16string Join(const std::vector<std::u16string>& args);
// Join for the Installer's own arguments: the text after a "/title" argument is always quoted
// (unless it holds a quote), so that a one-word title from a shell is taken as one.
AFX_EXT_CLASS std::u16string JoinOptions(const std::vector<std::u16string>& args);
}  // namespace InstallerCommandLine
