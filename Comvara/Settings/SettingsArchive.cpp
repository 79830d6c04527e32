/*
 * Opens a registry value as a file, wraps it in an archive and hands that to the caller's read or
 * write function, turning archive exceptions into a result code or FALSE. A load that throws marks
 * the path unreadable, so that a later save cannot replace the stored bytes. A save closes the
 * archive before it commits the file, so the buffered bytes have reached the file when the
 * registry is written.
 */
#include "SettingsArchive.h"

#include "Exceptions.h"
#include "RegFile.h"
#include "Trace.h"

SettingsLoadResult ComvaraLoadSettingsArchive(LPCTSTR path, LPCTSTR who, const std::function<void(CArchive&)>& read)
{
    CRegFile file;
    CFileException error;
    if (!file.Open(path, CRegFile::modeReadReg, &error)) {
        // Only a missing value counts as nothing stored; any other cause must not pass for a first
        // start.
        if (error.m_cause == CFileException::fileNotFound) return SettingsLoadResult::NotStored;
        CTRACE(u"%s::LoadSettings: %s cannot be read (cause %d, error %d)", who, path, error.m_cause,
               static_cast<int>(error.m_lOsError));
        return SettingsLoadResult::Failed;
    }
    CArchiveExt ar(&file, CArchive::load, 4096, nullptr);
    try {
        read(ar);
    } catch (CArchiveException* e) {
        e->Delete();
        CTRACE(u"%s::LoadSettings: %s is damaged, the defaults are taken", who, path);
        // The stored bytes may still be the user's settings: a save must not replace them.
        CRegFile::MarkUnreadable(path);
        return SettingsLoadResult::Damaged;
    }
    return SettingsLoadResult::Loaded;
}

BOOL ComvaraSaveSettingsArchive(LPCTSTR path, LPCTSTR who, const std::function<void(CArchive&)>& write)
{
    CRegFile file;
    CFileException error;
    if (!file.Open(path, CRegFile::modeWriteReg, &error)) {
        CTRACE(u"%s::SaveSettings: %s cannot be written (cause %d)", who, path, error.m_cause);
        return FALSE;
    }
    CArchiveExt ar(&file, CArchive::store, 4096, nullptr);
    try {
        write(ar);
        // Close flushes the archive's buffer and can throw as well, so it belongs inside the try.
        ar.Close();
    } catch (CArchiveException* e) {
        e->Delete();
        ar.Abort();
        file.Abort();
        CTRACE(u"%s::SaveSettings: %s cannot be written", who, path);
        return FALSE;
    } catch (CFileException* e) {
        e->Delete();
        ar.Abort();
        file.Abort();
        CTRACE(u"%s::SaveSettings: %s cannot be written", who, path);
        return FALSE;
    }
    // Committed here rather than when the file closes, so that a refused write is reported.
    const BOOL committed = file.Commit();
    file.Abort();
    if (!committed) {
        CTRACE(u"%s::SaveSettings: the registry refused %s", who, path);
        return FALSE;
    }
    return TRUE;
}

int ComvaraReadSettingsVersion(CArchive& ar)
{
    int version = 0;
    ar >> version;
    // The exception reaches the loader's catch, so a version of 0 ends as Damaged.
    if (version <= 0) AfxThrowArchiveException(CArchiveException::badSchema);
    return version;
}
