// Loading and saving one settings object as a registry archive (CRegFile + CArchiveExt), with the
// rules every settings class shares: nothing stored keeps the defaults; a store that fails is an
// error, never "nothing stored"; a damaged archive is never saved over.
#pragma once

#include <functional>

#include "Archive.h"

enum class SettingsLoadResult {
    Loaded,     // read completely
    NotStored,  // no value yet: the object keeps its defaults
    Failed,     // the store could not be read (locked, refused, broken): values unchanged
    Damaged,    // the value is there but is no archive of ours; it is blocked against saves
};

// Reads `path` with `read`; a CArchiveException from `read` means a damaged archive.
AFX_EXT_CLASS SettingsLoadResult ComvaraLoadSettingsArchive(LPCTSTR path, LPCTSTR who,
                                                            const std::function<void(CArchive&)>& read);
// Writes `path` with `write` in one registry write; FALSE (traced) when anything refused it,
// including a value that is blocked because it could not be read.
AFX_EXT_CLASS BOOL ComvaraSaveSettingsArchive(LPCTSTR path, LPCTSTR who, const std::function<void(CArchive&)>& write);

// The first item of each settings archive: its layout version. Later versions only append items,
// so an older reader takes what it knows; 0 or less cannot be one of ours.
AFX_EXT_CLASS int ComvaraReadSettingsVersion(CArchive& ar);

// LoadSettings of a settings class whose values are one struct with default member values: TRUE
// when read or nothing is stored (values kept); a damaged archive resets them to the defaults and
// gives FALSE, as does a store that failed (values kept).
template <typename Data, typename Read>
BOOL ComvaraLoadSettingsData(LPCTSTR path, LPCTSTR who, Data& data, Read read)
{
    Data fresh;
    switch (ComvaraLoadSettingsArchive(path, who, [&fresh, &read](CArchive& ar) { read(ar, fresh); })) {
    case SettingsLoadResult::Loaded:
        data = fresh;
        return TRUE;
    case SettingsLoadResult::NotStored:
        return TRUE;
    case SettingsLoadResult::Damaged:
        data = Data();
        return FALSE;
    case SettingsLoadResult::Failed:
        break;
    }
    return FALSE;
}
