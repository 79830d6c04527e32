/*
 * Loads and saves plan lists and single records as archives in registry values, and moves values
 * that cannot be read out of the way. Saves share Write, which commits only after the archive has
 * closed without an exception. A load that fails drops its archive and file, then calls SetAside,
 * which renames the value by copy and delete and notes the outcome. The notes collect in one
 * mutex-guarded list until TakeSetAside empties it.
 */
#include "RecordPlanStore.h"

#include <ctime>
#include <mutex>
#include <vector>

#include "LocalAutoMutex.h"
#include "Profile.h"
#include "RegFile.h"
#include "Trace.h"

namespace RecordPlanStore {

const LPCTSTR szRecordingInfo = u"SETTINGS\\RecordingInfo";
const LPCTSTR szRecordingInfoPeriodicals = u"SETTINGS\\RecordingInfoPeriodicals";
const LPCTSTR szLastRecordingInfo = u"SETTINGS\\LastRecordingInfo";

namespace {

// Splits at the last backslash: SETTINGS\RecordingInfo gives SETTINGS and RecordingInfo. Without a
// backslash the section is empty and the whole path is the value.
void SplitPath(const CString& path, CString& section, CString& value)
{
    const int slash = path.ReverseFind(u'\\');
    section = slash < 0 ? CString() : path.Left(slash);
    value = slash < 0 ? path : path.Mid(slash + 1);
}

CString AsideName(const CString& value)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    CString name;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 202403.
    name.Format(u"%s_Unreadable_%04d%02d%02d_%02d%02d%02d", value.GetString(), local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

// Serialises into an opened file and commits it.
std::mutex g_asideLock;
// Touched only under g_asideLock, since loads on different threads may add to it.
std::vector<CString> g_aside;

void NoteAside(const CString& text)
{
    std::lock_guard<std::mutex> lock(g_asideLock);
    g_aside.push_back(text);
}

template <typename Store> SaveResult Write(LPCTSTR pszPath, Store store)
{
    CRegFile file;
    if (!file.Open(pszPath, CRegFile::modeWriteReg, nullptr)) return SaveNotOpened;
    CArchiveExt ar(&file, CArchive::store, 4096, nullptr);
    try {
        store(ar);
        // Closing pushes out what the archive still buffers, so it must precede Commit, and it
        // sits inside the try because that last write can fail too.
        ar.Close();
    } catch (CArchiveException* e) {
        e->Delete();
        ar.Abort();
        file.Abort();
        return SaveFailed;
    }
    if (!file.Commit()) {
        file.Abort();
        return SaveFailed;
    }
    file.Abort();  // committed: closing must not write a second time
    return SaveDone;
}

}  // namespace

// The original is deleted only after its copy was written with the same type and bytes, so a
// failure at any step leaves it in place. The first error stays in rc and skips the remaining
// steps.
BOOL SetAside(LPCTSTR pszPath)
{
    CString section, value;
    SplitPath(CString(pszPath), section, value);
    DWORD type = 0;
    std::vector<BYTE> bytes;
    LONG rc = AppProfile::ReadValue(section, value, type, bytes);
    const CString aside = AsideName(value);
    if (rc == ERROR_SUCCESS)
        rc = AppProfile::WriteValue(section, aside, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    if (rc == ERROR_SUCCESS) {
        HKEY key = AppProfile::OpenAppKey(section, false);
        // A key that cannot be opened counts as a failure, so the original is marked unreadable
        // below instead of being reported as moved.
        rc = key ? RegDeleteValue(key, value) : ERROR_FILE_NOT_FOUND;
        if (key) RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS) {
        CRegFile::MarkUnreadable(pszPath);
        CLOG(CLOG_LEVEL_ERROR, __FILE__, __LINE__,
             u"RecordPlanStore::SetAside: %s is unreadable and could not be moved aside (error %d); it is kept and "
             u"not written over",
             pszPath, static_cast<int>(rc));
        NoteAside(CString(pszPath));
        return FALSE;
    }
    NoteAside(CString(pszPath) + u" -> " + section + u"\\" + aside);
    CLOG(CLOG_LEVEL_ERROR, __FILE__, __LINE__,
         u"RecordPlanStore::SetAside: %s is unreadable; its bytes were moved to %s\\%s", pszPath, section.GetString(),
         aside.GetString());
    return TRUE;
}

std::vector<CString> TakeSetAside()
{
    std::lock_guard<std::mutex> lock(g_asideLock);
    std::vector<CString> out;
    out.swap(g_aside);
    return out;
}

LoadResult LoadList(LPCTSTR pszPath, CRecordInfoArray& list)
{
    CLocalAutoMutex lock(list.GetSyncObject(), 0);
    CRegFile file;
    if (!file.Open(pszPath, CRegFile::modeReadReg, nullptr)) return LoadMissing;
    CArchiveExt ar(&file, CArchive::load, 4096, nullptr);
    list.RemoveAll();
    try {
        list.SerializeOld(ar);
    } catch (CArchiveException* e) {
        e->Delete();
        // The file and the archive both go back to the start, so that Serialize reads from the
        // first byte.
        file.Reset();
        ar.Reset();
        list.RemoveAll();
        try {
            list.Serialize(ar);
            return LoadDone;
        } catch (CArchiveException* e2) {
            e2->Delete();
        }
    }
    list.RemoveAll();
    // Archive and file are given up before SetAside works on the same value. The result is
    // LoadDamaged whether or not the move succeeds.
    ar.Abort();
    file.Abort();
    SetAside(pszPath);
    return LoadDamaged;
}

LoadResult LoadRecord(LPCTSTR pszPath, CRecordInfo& record)
{
    CRegFile file;
    if (!file.Open(pszPath, CRegFile::modeReadReg, nullptr)) return LoadMissing;
    CArchiveExt ar(&file, CArchive::load, 4096, nullptr);
    try {
        record.Serialize(ar);
        return LoadDone;
    } catch (CArchiveException* e) {
        e->Delete();
    }
    ar.Abort();
    file.Abort();
    SetAside(pszPath);
    return LoadDamaged;
}

// Serialize locks the list only while it writes the entries; the commit follows after that lock is
// given back.
SaveResult SaveList(LPCTSTR pszPath, CRecordInfoArray& list)
{
    return Write(pszPath, [&list](CArchive& ar) { list.Serialize(ar); });
}

SaveResult SaveRecord(LPCTSTR pszPath, CRecordInfo& record)
{
    return Write(pszPath, [&record](CArchive& ar) { record.Serialize(ar); });
}

}  // namespace RecordPlanStore
