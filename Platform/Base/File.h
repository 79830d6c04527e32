// Binary files over POSIX descriptors with the framework's CFile interface. Paths are UTF-16
// and reach the system as UTF-8. Failures raise CFileException (thrown as a pointer), except
// Open, which reports into an optional exception object and returns FALSE.
#pragma once

#include "CString.h"
#include "Exceptions.h"
#include "Object.h"

#include <string>

// A path of the system's own form (backslashes as separators) as the file system takes it:
// UTF-8 with slashes.
AFX_EXT_CLASS std::string AfxNativePath(LPCTSTR path);

class AFX_EXT_CLASS CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        osNoBuffer = 0x10000,
        osWriteThrough = 0x20000,
        osRandomAccess = 0x40000,
        osSequentialScan = 0x80000,
        // With modeCreate: fail (lOsError EEXIST) instead of opening a file that already exists.
        modeCreateNew = 0x100000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    static const HANDLE hFileNull;

    CFile();
    // Opens at once; a failure throws the filled CFileException.
    CFile(LPCTSTR lpszFileName, UINT nOpenFlags);
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Share, type and os flags are accepted and have no effect here.
    virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);

    // Fewer bytes than asked only at the end of the file.
    virtual UINT Read(void* lpBuf, UINT nCount);
    // Writes everything or throws (a full disk is diskFull).
    virtual void Write(const void* lpBuf, UINT nCount);
    virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG dwNewLen);
    virtual ULONGLONG GetPosition() const;
    virtual void Flush();
    virtual void Close();
    // Closes without reporting errors.
    virtual void Abort();

    virtual CString GetFilePath() const { return m_strFileName; }
    virtual CString GetFileName() const;
    virtual void SetFilePath(LPCTSTR lpszNewName) { m_strFileName = lpszNewName; }

    static void Remove(LPCTSTR lpszFileName);
    static void Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName);

    operator HANDLE() const { return m_hFile; }

    // The descriptor as a handle; hFileNull when closed.
    HANDLE m_hFile;

protected:
    int Fd() const { return static_cast<int>(reinterpret_cast<intptr_t>(m_hFile)); }
    [[noreturn]] void ThrowOsError(int err) const;

    BOOL m_bCloseOnDelete;
    CString m_strFileName;
};
