/*
 * Turns exception causes into readable text and raises the framework's exceptions. GetErrorMessage
 * calls the virtual GetMessage of the actual class and copies its result into the caller's buffer.
 * File failures begin as errno values, which OsErrorToException reduces to a cause; that cause
 * later picks the message text. The AfxThrow functions at the end put each exception on the heap,
 * and ownership passes to whoever catches it.
 */
#include "Exceptions.h"

#include <cerrno>

BOOL CException::GetErrorMessage(LPTSTR buffer, UINT maxChars, UINT* helpContext) const
{
    if (helpContext) *helpContext = 0;
    if (!buffer || maxChars == 0) return FALSE;
    CString m = GetMessage();
    UINT n = static_cast<UINT>(m.GetLength());
    // One place is kept for the terminator: with maxChars 4, "Out of memory" arrives as "Out" plus
    // the zero, and the call still returns TRUE.
    if (n >= maxChars) n = maxChars - 1;
    for (UINT i = 0; i < n; ++i) buffer[i] = m.GetString()[i];
    buffer[n] = 0;
    return TRUE;
}

CString CArchiveException::GetMessage() const
{
    // Indexed by cause, so the order must follow the enum from none to bufferFull.
    static const char16_t* const kText[] = {
        u"No error",
        u"Unexpected error in the archive",
        u"Tried to write to an archive opened for loading",
        u"Unexpected end of file while reading the archive",
        u"Tried to read from an archive opened for storing",
        u"Invalid file format",
        u"Tried to read an object into an object of the wrong type",
        u"Tried to read an object with a version number that does not match",
        u"Archive buffer full",
    };
    // m_cause is a public int that can hold any number; the range test keeps it from indexing past
    // the table.
    CString s = (m_cause >= 0 && m_cause <= bufferFull) ? CString(kText[m_cause]) : CString(u"Archive error");
    if (!m_strFileName.IsEmpty()) s += CString(u" (") + m_strFileName + u")";
    return s;
}

CString CFileException::GetMessage() const
{
    static const char16_t* const kText[] = {
        u"No error", u"Unexpected file error", u"File not found", u"Invalid path", u"Too many open files",
        u"Access denied", u"Invalid file handle", u"Cannot remove the current folder", u"Folder full",
        u"Seek error", u"Hardware I/O error", u"Sharing violation", u"Lock violation", u"Disk full",
        u"End of file reached",
    };
    CString s = (m_cause >= 0 && m_cause <= endOfFile) ? CString(kText[m_cause]) : CString(u"File error");
    if (!m_strFileName.IsEmpty()) s += CString(u": ") + m_strFileName;
    return s;
}

int CFileException::OsErrorToException(LONG osError)
{
    // Several errno values share one cause. Those not listed, EEXIST among them, become
    // genericException, and then only m_lOsError tells them apart.
    switch (osError) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return accessDenied;
    case EBADF: return invalidFile;
    case ESPIPE:
    case EINVAL: return badSeek;
    case EIO: return hardIO;
    case EBUSY:
    case ETXTBSY: return sharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    default: return genericException;
    }
}

void AfxThrowMemoryException() { throw new CMemoryException(); }
void AfxThrowInvalidArgException() { throw new CInvalidArgException(); }
void AfxThrowNotSupportedException() { throw new CNotSupportedException(); }
void AfxThrowArchiveException(int cause, LPCTSTR fileName) { throw new CArchiveException(cause, fileName); }
void AfxThrowFileException(int cause, LONG osError, LPCTSTR fileName) { throw new CFileException(cause, osError, fileName); }
