// The recording guards of the application: the preparing marker and the shut-down block that is
// held while a recording runs.
#pragma once

#include <memory>

#include "CString.h"
#include "Object.h"
#include "WinTypes.h"

class CQanvisApp;
class CLogindInhibitor;

// Marks a recording as being prepared while it lives (the plug-ins hear of each change).
class AFX_EXT_CLASS CRecordPreparingLocker : public CObject {
    DECLARE_DYNAMIC(CRecordPreparingLocker)
public:
    explicit CRecordPreparingLocker(CQanvisApp* pApp);
    ~CRecordPreparingLocker() override;
    CRecordPreparingLocker(const CRecordPreparingLocker&) = delete;
    CRecordPreparingLocker& operator=(const CRecordPreparingLocker&) = delete;

private:
    CQanvisApp* m_pApp;
};

// Keeps the system from shutting down while it lives: a logind "shutdown" block with the reason
// text. Without logind the block is off (traced once by the lock).
class AFX_EXT_CLASS CShutdownBlockReason {
public:
    CShutdownBlockReason(HWND hWnd, LPCTSTR lpszReason);
    ~CShutdownBlockReason();
    CShutdownBlockReason(const CShutdownBlockReason&) = delete;
    CShutdownBlockReason& operator=(const CShutdownBlockReason&) = delete;
    BOOL IsBlocking() const;
    const CString& GetReason() const { return m_strReason; }

private:
    CString m_strReason;
    std::unique_ptr<CLogindInhibitor> m_pLock;
};
