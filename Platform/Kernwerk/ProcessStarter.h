// Starting programs: by path with a Windows-style command line (blank-separated, double quotes
// group, \" is a quote), optionally from a copy in a new private temporary folder so that the
// started program may replace the folder it came from.
#pragma once

#include <vector>

#include "CString.h"
#include "WinTypes.h"

class AFX_EXT_CLASS CProcessStarter {
public:
    // The folder of the running program, with a trailing '/'.
    static CString GetAppDir();
    // A folder of this process's own (mode 0700, created on first use below $TMPDIR or /tmp),
    // with a trailing '/'; empty when it cannot be made.
    static CString GetTempDir();

    // Starts the program with the arguments of the command line. With bWait the call waits for
    // it to end and dwExitCode receives its exit code (or 128 + signal); without, the program
    // runs on and is reaped in the background. FALSE (traced) when it cannot be started.
    static BOOL StartProcess(LPCTSTR path, LPCTSTR commandLine, DWORD& dwExitCode, BOOL bWait,
                             LPCTSTR workingDir = nullptr);
    // Copies the program into a new folder that only this user may enter (mode 0700, below
    // $TMPDIR or /tmp) and starts the copy from there, with that folder as its working folder.
    // pstrCopy (optional) receives the copy's path.
    static BOOL StartProcessInTempDir(LPCTSTR path, LPCTSTR commandLine, DWORD& dwExitCode, BOOL bWait,
                                      CString* pstrCopy = nullptr);

    // The arguments of a command line.
    static std::vector<CString> SplitCommandLine(LPCTSTR commandLine);
};
