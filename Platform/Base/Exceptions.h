// The framework's exceptions. As in MFC they are thrown as pointers to heap objects: the catcher
// calls Delete() when done with one.
#pragma once

#include "WinTypes.h"
#include "CString.h"

// Base of the exceptions. A derived class normally overrides just GetMessage; the inherited
// GetErrorMessage then delivers that text through a caller's buffer.
class AFX_EXT_CLASS CException {
public:
    CException() = default;
    // Virtual because Delete runs on a base pointer and must still destroy members of the derived
    // class, such as the file name string.
    virtual ~CException() = default;
    // Valid only for an object made with new, and the pointer is dead afterwards. An exception
    // object held as a local, like the one in CFile's opening constructor, must not get this call.
    void Delete() { delete this; }
    virtual BOOL GetErrorMessage(LPTSTR buffer, UINT maxChars, UINT* helpContext = nullptr) const;
    // The message as text (convenience over GetErrorMessage).
    virtual CString GetMessage() const { return CString(u"Unknown exception"); }
};

// Adds no members; a handler for CSimpleException* catches the memory, argument and support
// exceptions together, but not archive or file ones.
class AFX_EXT_CLASS CSimpleException : public CException {};

class AFX_EXT_CLASS CMemoryException : public CSimpleException {
public:
    CString GetMessage() const override { return CString(u"Out of memory"); }
};

class AFX_EXT_CLASS CInvalidArgException : public CSimpleException {
public:
    CString GetMessage() const override { return CString(u"Invalid argument"); }
};

class AFX_EXT_CLASS CNotSupportedException : public CSimpleException {
public:
    CString GetMessage() const override { return CString(u"Not supported"); }
};

class AFX_EXT_CLASS CArchiveException : public CException {
public:
    // The values index the text table in CArchiveException::GetMessage, so a new cause needs its
    // text at the same position.
    enum {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
        bufferFull = 8,
    };
    explicit CArchiveException(int cause = none, LPCTSTR fileName = nullptr) : m_cause(cause), m_strFileName(fileName) {}
    CString GetMessage() const override;
    int m_cause;
    CString m_strFileName;
};

class AFX_EXT_CLASS CFileException : public CException {
public:
    // Also table positions: CFileException::GetMessage reads its text by this number and takes
    // endOfFile as the upper bound.
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };
    // osError stays -1 when the caller passes no system error. The cause is not derived from it
    // here; callers convert with OsErrorToException first.
    explicit CFileException(int cause = none, LONG osError = -1, LPCTSTR fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}
    CString GetMessage() const override;
    // The cause for an errno value.
    static int OsErrorToException(LONG osError);
    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

// The noreturn mark lets callers use these as the end of a path, with no return statement after
// the call.
[[noreturn]] AFX_EXT_CLASS void AfxThrowMemoryException();
[[noreturn]] AFX_EXT_CLASS void AfxThrowInvalidArgException();
[[noreturn]] AFX_EXT_CLASS void AfxThrowNotSupportedException();
[[noreturn]] AFX_EXT_CLASS void AfxThrowArchiveException(int cause, LPCTSTR fileName = nullptr);
[[noreturn]] AFX_EXT_CLASS void AfxThrowFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr);
