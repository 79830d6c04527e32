// Registry-backed archive files: the bytes of a CRegFile live in one binary registry value below
// the application key ("SETTINGS\StreamingServer" is value "StreamingServer" of key "SETTINGS").
// Written bytes reach the registry in one transaction when the file closes, so a process that
// dies half-way leaves the old value whole.
#pragma once

#include "Archive.h"
#include "MemFile.h"

class AFX_EXT_CLASS CRegFile : public CMemFile {
public:
    enum { modeReadReg = 0, modeWriteReg = 1 };

    CRegFile();
    // Closes, which commits written bytes.
    ~CRegFile() override;

    // nMode 0 reads the value (FALSE when it does not exist), 1 starts an empty value to write.
    BOOL Open(LPCTSTR lpszPath, int nMode, CFileException* pError);
    // Writes the bytes to the registry (write mode only); FALSE when the store refused them.
    BOOL Commit();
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
