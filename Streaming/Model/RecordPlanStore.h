// The record plan's store: the three registry-backed archive values that the planning plug-ins
// (the recording manager, the EPG chart and the calendar) share, and the one way they are read
// and written. A damaged value is never left where the next save would write over it: it is moved
// aside (same section, the value's name + "_Unreadable_" + the local time as YYYYMMDD_HHMMSS) and
// logged before the caller goes on with an empty list. A save counts only once the registry took
// the bytes.
#pragma once

#include <vector>

#include "RecordInfoArray.h"

namespace RecordPlanStore {

// "SETTINGS\RecordingInfo": the dated entries (dated copies of periodic entries are never stored).
extern AFX_EXT_CLASS const LPCTSTR szRecordingInfo;
// "SETTINGS\RecordingInfoPeriodicals": the daily, weekly and monthly templates.
extern AFX_EXT_CLASS const LPCTSTR szRecordingInfoPeriodicals;
// "SETTINGS\LastRecordingInfo": the defaults record.
extern AFX_EXT_CLASS const LPCTSTR szLastRecordingInfo;

enum LoadResult : int {
    LoadDone = 1,
    LoadMissing = 0,   // nothing could be opened: the list or record is unchanged
    LoadDamaged = -1,  // the value was set aside; a list is left empty, a record keeps what it read
};

// Reads a plan list under its lock: the retired reader first (it always refuses), then, from the
// first byte again, the list's own. The list keeps the receiver type read.
AFX_EXT_CLASS LoadResult LoadList(LPCTSTR pszPath, CRecordInfoArray& list);
AFX_EXT_CLASS LoadResult LoadRecord(LPCTSTR pszPath, CRecordInfo& record);

enum SaveResult : int {
    SaveDone = 1,
    SaveNotOpened = 0,  // the value could not be opened for writing: the store is unchanged
    SaveFailed = -1,    // the archive or the registry refused the bytes: the store is unchanged
};
// Writes and commits the value in one step (the caller holds the list's lock when others may
// change it).
AFX_EXT_CLASS SaveResult SaveList(LPCTSTR pszPath, CRecordInfoArray& list);
AFX_EXT_CLASS SaveResult SaveRecord(LPCTSTR pszPath, CRecordInfo& record);

// Moves the stored value aside and logs where it went; when that fails the value is kept from
// being written over instead. TRUE when it was moved.
AFX_EXT_CLASS BOOL SetAside(LPCTSTR pszPath);

// The values set aside (or kept unread) since the last call, each once, as "path -> aside name"
// texts for telling the user; the list is empty afterwards. Any thread.
AFX_EXT_CLASS std::vector<CString> TakeSetAside();

}  // namespace RecordPlanStore
