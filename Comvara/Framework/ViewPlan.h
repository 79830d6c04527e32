// The record plan's rules that the schedule views share: the store's list values (read with the
// retired reader first, kept from being written over when damaged; written and committed as one
// value), the placement of an edited entry between the record list and the periodic list, and
// the merge of the periodic templates into dated copies for the views. No locks: callers hold
// the lists' own locks (record list first).
#pragma once

#include "RecordInfoArray.h"

namespace ViewPlan {

// Reads a list value: 1 when read; 0 when not stored (the list stays as it was) or unreadable
// or damaged (the list is emptied, the value kept from being written over, and `trace` written).
AFX_EXT_CLASS int LoadList(LPCTSTR path, CRecordInfoArray& list, LPCTSTR trace);
// Writes a list or one record as the value: 1 when the store took it, else 0 (traced).
AFX_EXT_CLASS int SaveList(LPCTSTR path, CRecordInfoArray& list, LPCTSTR trace);
AFX_EXT_CLASS int SaveRecord(LPCTSTR path, CRecordInfo& record, LPCTSTR trace);

// An entry of the list with the entry's ID, else the one with its channel, first definition and
// start minute; NULL when none. The ID comes first, so an edit that moved the start still finds it.
AFX_EXT_CLASS CRecordInfo* FindPlaced(CRecordInfoArray& list, const CRecordInfo& entry);
// Puts the entry into the list its period names, taking it out of the other one when its period
// changed (wasPeriodic: the period it had). A found entry is copy-assigned; else a copy is added
// (bAdded). The entry now in a list.
AFX_EXT_CLASS CRecordInfo* Place(CRecordInfoArray& records, CRecordInfoArray& periodicals, const CRecordInfo& entry,
                                 int wasPeriodic, BOOL& bAdded);
// Dated copies of the periodic templates into the list for `interval` days from `start`, or from
// a pending entry's corrected start when the list holds one; an edited entry lends its days of
// the week to its template. The list's old dated copies go first. No sort. 0 for start 0.
AFX_EXT_CLASS int MergeViewPeriodicals(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo* pEdited,
                                       int interval, double start);
// A pending or recording entry, or any entry with that ID that is: such entries are never removed.
AFX_EXT_CLASS BOOL IsBusy(CRecordInfoArray& list, const CRecordInfo& entry);

}  // namespace ViewPlan
