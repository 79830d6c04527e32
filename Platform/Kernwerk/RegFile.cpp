/*
 * Keeps a registry value in a memory file between Open and Close. Opening for reading copies the
 * stored bytes into memory and rewinds; opening for writing starts empty, and Commit, called by
 * Close or directly, stores the whole content through AppProfile. Abort drops the content instead.
 * Failed reads and failed opens leave m_bOpen FALSE, so a later Close writes nothing.
 */
#include "RegFile.h"

#include <vector>

#include "Convert.h"
#include "Profile.h"
#include "Trace.h"

namespace {
// The registry store's errors go to the log.
void RegistryToLog(const char* line)
{
    CString text(TextConv::FromUtf8(line).c_str());
    CLOG(CLOG_LEVEL_ERROR, "Registry", 0, u"%s", text);
}
// The comma expression runs the installation while the static objects are initialised; the
// constant itself only carries that side effect.
const bool g_registryLogInstalled = (RegistrySetLogSink(&RegistryToLog), true);

// Maps registry errors to file causes. Only ERROR_FILE_NOT_FOUND may become fileNotFound, because
// callers read that as "nothing stored"; unlisted codes become hardIO.
int CauseOf(LONG rc)
{
    switch (rc) {
    case ERROR_FILE_NOT_FOUND: return CFileException::fileNotFound;
    case ERROR_TIMEOUT: return CFileException::sharingViolation;
    case ERROR_ACCESS_DENIED: return CFileException::accessDenied;
    case ERROR_REGISTRY_CORRUPT:
    case ERROR_INVALID_DATA:
    case ERROR_UNSUPPORTED_TYPE: return CFileException::invalidFile;
    case ERROR_DISK_FULL: return CFileException::diskFull;
    case ERROR_BAD_PATHNAME: return CFileException::badPath;
    default: return CFileException::hardIO;
    }
}

void Fail(CFileException* pError, const CString& path, LONG rc)
{
    if (!pError) return;
    pError->m_cause = CauseOf(rc);
    pError->m_lOsError = rc;
    pError->m_strFileName = path;
}

// Splits "SECTION\Value" into key and value name; a path without a backslash is a value of the
// application key itself.
void SplitPath(const CString& path, CString& section, CString& value)
{
    // The last backslash separates the two: "SETTINGS\Net\Port" gives section "SETTINGS\Net" and
    // value "Port".
    int slash = path.ReverseFind(u'\\');
    if (slash < 0) {
        section.Empty();
        value = path;
    } else {
        section = path.Left(slash);
        value = path.Mid(slash + 1);
    }
}
}  // namespace

CRegFile::CRegFile() : m_bOpen(FALSE), m_nMode(modeReadReg) {}

CRegFile::~CRegFile()
{
    // An exception leaving a destructor would end the program, so it is caught and released here.
    try {
        Close();
    } catch (CException* e) {
        e->Delete();
    }
}

BOOL CRegFile::Open(LPCTSTR lpszPath, int nMode, CFileException* pError)
{
    // Reusing an open object first commits what was written under the old path, so this must
    // precede the change of m_strPath and m_nMode.
    if (m_bOpen) Close();
    SetLength(0);
    m_strPath = lpszPath;
    m_nMode = nMode;
    if (m_strPath.IsEmpty()) {
        Fail(pError, m_strPath, ERROR_BAD_PATHNAME);
        return FALSE;
    }
    CString section, value;
    SplitPath(m_strPath, section, value);
    if (nMode == modeWriteReg) {
        if (LONG rc = AppProfile::WriteBlocked(section, value)) {
            CTRACE(u"CRegFile::Open: %s is not written over, its stored value could not be read (error %d)",
                   m_strPath, rc);
            Fail(pError, m_strPath, rc);
            return FALSE;
        }
        m_bOpen = TRUE;
        return TRUE;
    }
    DWORD type = 0;
    std::vector<BYTE> bytes;
    LONG rc = AppProfile::ReadValue(section, value, type, bytes);
    if (rc == ERROR_SUCCESS && type != REG_BINARY) {
        rc = ERROR_UNSUPPORTED_TYPE;
        // Marking the value makes a later open for writing fail in WriteBlocked, so data of
        // another type is not replaced.
        AppProfile::MarkUnreadable(section, value, rc);
    }
    if (rc != ERROR_SUCCESS) {
        if (rc != ERROR_FILE_NOT_FOUND) CTRACE(u"CRegFile::Open: %s cannot be read (error %d)", m_strPath, rc);
        Fail(pError, m_strPath, rc);
        return FALSE;
    }
    if (!bytes.empty()) Write(bytes.data(), static_cast<UINT>(bytes.size()));
    // Write leaves the position at the end; without the rewind the first Read would find nothing.
    SeekToBegin();
    m_bOpen = TRUE;
    return TRUE;
}

BOOL CRegFile::Commit()
{
    if (!IsWriting()) return FALSE;
    CString section, value;
    SplitPath(m_strPath, section, value);
    ULONGLONG len = GetLength();
    std::vector<BYTE> bytes(static_cast<size_t>(len));
    // The position is saved and restored around the read, so the caller can go on writing after a
    // Commit.
    ULONGLONG pos = GetPosition();
    SeekToBegin();
    if (len) Read(bytes.data(), static_cast<UINT>(len));
    Seek(static_cast<LONGLONG>(pos), CFile::begin);
    return AppProfile::WriteValue(section, value, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())) ==
           ERROR_SUCCESS;
}

void CRegFile::MarkUnreadable(LPCTSTR lpszPath)
{
    CString section, value;
    SplitPath(CString(lpszPath), section, value);
    AppProfile::MarkUnreadable(section, value, ERROR_INVALID_DATA);
}

void CRegFile::Close()
{
    if (!m_bOpen) return;
    // A refused store is only traced here, since Close returns nothing. A caller that needs the
    // result calls Commit first; the file stays open after it, so Close then stores the content
    // again.
    if (m_nMode == modeWriteReg && !Commit())
        CTRACE(u"CRegFile::Close: %s was not saved (error %d)", m_strPath, AppProfile::GetLastError());
    m_bOpen = FALSE;
    SetLength(0);
}

void CRegFile::Abort()
{
    // With the flag cleared, the Close in the destructor returns at once and the stored value
    // stays as it was.
    m_bOpen = FALSE;
    SetLength(0);
}

void CRegFile::Reset() { SeekToBegin(); }

CArchiveExt::CArchiveExt(CFile* pFile, UINT nMode, int nBufSize, void* lpBuf) : CArchive(pFile, nMode, nBufSize, lpBuf) {}

void CArchiveExt::Reset()
{
    // The file may have been rewound already, so the loading buffer is dropped without seeking back.
    if (IsStoring())
        Flush();
    else
        m_lpBufCur = m_lpBufMax = m_lpBufStart;
    if (CFile* f = GetFile()) f->SeekToBegin();
    ResetObjectMaps();
}
