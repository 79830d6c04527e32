// Registry-backed archive files: the bytes of a CRegFile live in one binary registry value below
// the application key ("SETTINGS\StreamingServer" is value "StreamingServer" of key "SETTINGS").
// Written bytes reach the registry in one transaction when the file closes, so a process that
// dies half-way leaves the old value whole.
//
// A value that could not be read for any cause other than "not there" is not written over: until
// a read of it succeeds, opening it for writing fails with that cause. Loading this file also
// installs Kernwerk's log as the sink of the registry store's errors.
#pragma once

#include "Archive.h"
#include "MemFile.h"

class AFX_EXT_CLASS CRegFile : public CMemFile {
public:
    enum { modeReadReg = 0, modeWriteReg = 1 };

    CRegFile();
    // Closes, which commits written bytes.
    ~CRegFile() override;

    // nMode 0 reads the value, 1 starts an empty value to write. On failure pError (if given) says
    // why: fileNotFound only when nothing is stored; sharingViolation when the store is locked by
    // another process, accessDenied, invalidFile (a damaged store or a value of another type),
    // diskFull or hardIO; m_lOsError holds the registry's error code.
    BOOL Open(LPCTSTR lpszPath, int nMode, CFileException* pError);
    // Writes the bytes to the registry (write mode only); FALSE when the store refused them.
    BOOL Commit();
    // For a caller that read the value but could not use its bytes (a damaged archive): the value
    // is then not written over, as after a failed read.
    static void MarkUnreadable(LPCTSTR lpszPath);
    void Close() override;
    void Abort() override;
    // Back to the first byte, so the same bytes can be read again.
    void Reset();
    BOOL IsWriting() const { return m_bOpen && m_nMode == modeWriteReg; }

private:
    BOOL m_bOpen;
    int m_nMode;
    CString m_strPath;
};

// An archive on a registry file; Reset rewinds archive and file together.
class AFX_EXT_CLASS CArchiveExt : public CArchive {
public:
    CArchiveExt(CFile* pFile, UINT nMode, int nBufSize = 4096, void* lpBuf = nullptr);
    void Reset();
};
