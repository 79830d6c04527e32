// CInstanceChecker: one running QanvisNG per user. Linux has no named file mapping, so three
// files in the user's runtime folder stand in for it (all named after the mapping name, see
// docs/FORMATS.md):
//   <name>.lock  held (flock) while the program runs; the system lets go of it when the process
//                ends in any way, so a killed instance never blocks the next start;
//   <name>.map   4 bytes, the main window's handle id (little-endian), 0 until it is known;
//   <name>.sock  a local stream socket that only this user may reach. It takes one line per
//                connection, "activate" or "QANVSNG_INSTALLER_SHUTDOWN", and answers one line with
//                the decimal result. A peer of another user is refused, except root (the
//                installer runs as root and asks the program to end).
// The files count only while the lock is held.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "CString.h"
#include "WinTypes.h"
#include "WinUser.h"

// "QANVSNG_INSTALLER_SHUTDOWN": the installer's request to the main window to close (answer 1).
extern AFX_EXT_CLASS const UINT WM_QANVSNG_INSTALLER_SHUTDOWN;

class AFX_EXT_CLASS CInstanceChecker {
public:
    static const TCHAR szActivateRequest[];  // "activate"
    static const TCHAR szShutdownRequest[];  // "QANVSNG_INSTALLER_SHUTDOWN"

    // The mapping name is the name followed by "CSingleInstanceChecker", every blank removed.
    explicit CInstanceChecker(LPCTSTR lpszName);
    virtual ~CInstanceChecker();

    // TRUE when another instance of this user runs. Otherwise this instance now holds the lock.
    BOOL PreviousInstanceRunning();
    // Asks the running instance to come forward; TRUE when it answered.
    BOOL ActivatePreviousInstance();
    // For the instance that holds the lock: publishes the mapping (handle 0) and starts
    // answering requests. FALSE when it does not hold the lock or the files cannot be made.
    BOOL SetAppIsInitializing();
    // Publishes the main window's handle to later starts and the installer.
    BOOL TrackFirstInstanceRunning(HWND hMainWnd);
    // The installer's request: sent is TRUE when the running instance took it, answer is its
    // result (1 once the program has started to close).
    BOOL RequestPreviousInstanceShutdown(BOOL& bSent, LRESULT& lAnswer);

    CString GetMappingName() const { return m_strMappingName; }
    // Where the files live: $XDG_RUNTIME_DIR, else /tmp/qanvisng-<uid>; with a trailing '/'.
    static CString GetRuntimeFolder();
    // The handle stored in the mapping file of that folder; FALSE when there is none.
    BOOL ReadMappedHandle(DWORD& dwHandle) const;

protected:
    // Run on the checker's own thread. The defaults restore the tracked main window, and send
    // it WM_QANVSNG_INSTALLER_SHUTDOWN (0 without one).
    virtual BOOL OnActivateRequest();
    virtual LRESULT OnShutdownRequest();

    HWND GetTrackedWindow() const { return m_hTracked.load(); }

private:
    std::string PathOf(const char* suffix) const;
    BOOL WriteMapping(DWORD dwHandle);
    BOOL Request(LPCTSTR request, int timeoutMs, BOOL& bSent, LRESULT& lAnswer);
    void Listen();
    void Serve(int fd);
    void StopListening();

    CString m_strMappingName;
    std::string m_folder;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    bool m_published = false;
    std::atomic<HWND> m_hTracked{nullptr};
    std::thread m_listener;
};
