#include "RegFile.h"

#include <vector>

#include "Profile.h"

namespace {
// Splits "SECTION\Value" into key and value name; a path without a backslash is a value of the
// application key itself.
void SplitPath(const CString& path, CString& section, CString& value)
{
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
    try {
        Close();
    } catch (CException* e) {
        e->Delete();
    }
}

BOOL CRegFile::Open(LPCTSTR lpszPath, int nMode, CFileException* pError)
{
    if (m_bOpen) Close();
    SetLength(0);
    m_strPath = lpszPath;
    m_nMode = nMode;
    if (m_strPath.IsEmpty()) {
        if (pError) {
            pError->m_cause = CFileException::badPath;
            pError->m_strFileName = m_strPath;
        }
        return FALSE;
    }
    if (nMode == modeWriteReg) {
        m_bOpen = TRUE;
        return TRUE;
    }
    CString section, value;
    SplitPath(m_strPath, section, value);
    HKEY key = AppProfile::OpenAppKey(section, false);
    DWORD type = 0, size = 0;
    LONG rc = key ? RegQueryValueEx(key, value, nullptr, &type, nullptr, &size) : ERROR_FILE_NOT_FOUND;
    std::vector<BYTE> bytes(size);
    if (rc == ERROR_SUCCESS && size) rc = RegQueryValueEx(key, value, nullptr, &type, bytes.data(), &size);
    if (key) RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_BINARY) {
        if (pError) {
            pError->m_cause = CFileException::fileNotFound;
            pError->m_strFileName = m_strPath;
        }
        return FALSE;
    }
    if (size) Write(bytes.data(), size);
    SeekToBegin();
    m_bOpen = TRUE;
    return TRUE;
}

BOOL CRegFile::Commit()
{
    if (!IsWriting()) return FALSE;
    CString section, value;
    SplitPath(m_strPath, section, value);
    HKEY key = AppProfile::OpenAppKey(section, true);
    if (!key) return FALSE;
    ULONGLONG len = GetLength();
    std::vector<BYTE> bytes(static_cast<size_t>(len));
    ULONGLONG pos = GetPosition();
    SeekToBegin();
    if (len) Read(bytes.data(), static_cast<UINT>(len));
    Seek(static_cast<LONGLONG>(pos), CFile::begin);
    LONG rc = RegSetValueEx(key, value, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void CRegFile::Close()
{
    if (!m_bOpen) return;
    if (m_nMode == modeWriteReg) Commit();
    m_bOpen = FALSE;
    SetLength(0);
}

void CRegFile::Abort()
{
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
