// The Installer's reader of the program's single instance: it finds a running QanvisNG and asks
// it to close. The program keeps a lock file (held while it runs), a mapping file whose first 4
// bytes hold its main window's handle id, and a local socket (SingleInstanceExchange.h).
#pragma once

#include <mutex>
#include <string>

#include <sys/types.h>

#include "CString.h"
#include "WinTypes.h"

class AFX_EXT_CLASS CInstanceChecker {
public:
    explicit CInstanceChecker(LPCTSTR lpszName);
    ~CInstanceChecker();
    CInstanceChecker(const CInstanceChecker&) = delete;
    CInstanceChecker& operator=(const CInstanceChecker&) = delete;

    // The name and "CSingleInstanceChecker" with every blank removed.
    CString GetMappingName() const;
    // TRUE when the program runs (its lock is held) and its mapping file could be opened; the
    // file stays open.
    BOOL PreviousInstanceRunning();
    // Reads the window handle id from the mapping file and sends the shut-down request. FALSE
    // (not sent) when the mapping cannot be read; else TRUE, and the answer is the program's, or
    // 0 when it did not answer (no window yet, socket gone, no answer in time, a foreign peer).
    BOOL RequestPreviousInstanceShutdown(LRESULT& lAnswer);
    // Closes the mapping file after the last attempt.
    void CloseMapping();
    // The process that answered the last request (0: none answered).
    pid_t GetAnsweringProcess() const { return m_answerPid; }
    // Waits, keeping the windows served, until the process that answered has ended, for at most
    // dwMilliseconds; TRUE when it has ended (or none answered). The end of the process wakes
    // the wait at once.
    BOOL WaitForAnsweringProcessEnd(DWORD dwMilliseconds);

    // Where the three pieces are looked for (the invoking user's runtime folder unless set).
    void SetFolder(const std::string& folder) { m_strFolder = folder; }
    const std::string& GetFolder() const { return m_strFolder; }
    // The user the program must run as (root is accepted too).
    void SetExpectedUser(uid_t uid) { m_uid = uid; }
    // How long an answer is waited for.
    void SetAnswerTimeout(DWORD dwMilliseconds) { m_dwAnswerTimeout = dwMilliseconds; }

private:
    std::string PathOf(const char* suffix) const;
    bool OwnerAccepted(uid_t owner) const { return owner == m_uid || owner == 0; }

    CString m_strName;
    std::mutex m_lock;
    int m_hMapping = -1;
    std::string m_strFolder;
    uid_t m_uid;
    DWORD m_dwAnswerTimeout = 5000;
    pid_t m_answerPid = 0;
};
