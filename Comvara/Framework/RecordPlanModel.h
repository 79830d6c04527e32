// The record plan's rules that need no window: the merge of the periodic templates into the record
// list, the start of the merge window, the overlap test, where an added or edited entry goes, and
// the run-time state a reload must not lose. The panel holds the locks; these only work on lists.
#pragma once

#include "RecordInfoArray.h"

namespace RecordPlan {

constexpr double kMinute = 1.0 / 1440.0;

// Corrected start less one minute: where the merge window starts while the entry is pending or
// being recorded, so that its own dated copy stays in the list.
double HeldStart(const CRecordInfo& entry);
// The merge window's start: held by a pending entry, else by one being recorded, else the
// receiver time (0 when the host did not answer).
double MergeStartTime(CRecordInfoArray& list, double receiverTime);
// Deletes the dated copies of `list` and merges the templates of `periodic` into it again for
// `interval` days from `start` (held back by a pending entry of the list); sorts. With start 0
// nothing changes and the result is 0. An edited entry equal to a template gives it its days.
int Merge(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo* pEdited, int interval, int bReset,
          double start);
// The match that lends a template an edited entry's days: bouquet, channel and EPG IDs, start and
// duration.
BOOL SameTemplate(const CRecordInfo& a, const CRecordInfo& b);
// The stored version of an entry: same ID and start, else the same ID, else the same channel,
// first definition and start minute. NULL when none.
CRecordInfo* FindStored(CRecordInfoArray& list, const CRecordInfo& entry);
// Places an added or edited entry by its period and by whether its stored version was periodic:
// out of the list it left, then copied onto its stored version in the list it belongs to, or
// added there (bAdded). The list's dated copies must be gone. Answers the entry now in a list.
CRecordInfo* Place(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo& entry, BOOL wasPeriodic,
                   BOOL& bAdded);
// Where the candidate joins the trial copy: before the merge (a guide event), after it (a manual
// entry, Mini TV), or into the copy as it is (a drop: the copy holds the dated copies already).
enum class TrialOrder { AddThenMerge, MergeThenAdd, AddOnly };
// The overlap test of a candidate on a deep copy of the plan (the caller holds both lists' locks):
// TRUE with the first pair of neighbours whose windows, each lengthened by `tolerance` days,
// intersect. The plan is not changed.
BOOL TrialOverlap(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo& candidate, TrialOrder order,
                  int interval, double start, double tolerance, CRecordInfo& first, CRecordInfo& second);
// RemoveAllElapsed for the reloads and the idle clean-up, except that an entry that never got
// under way (no notice, not recording, not finished) stays: the scheduler still starts what is
// left of its slot, or tells the user it failed. None is dropped without a word.
void RemoveElapsed(CRecordInfoArray& list, double now, int bByStart, int bForce);
// An entry the scheduler is busy with: pending (notice given, channel changing) or recording.
BOOL IsBusy(const CRecordInfo& entry);
// After a reload of `reloaded`, the run-time state of `before` goes back onto the entries with
// the same ID and start; a busy entry of `before` that the reload lost is put back. Sorts.
void CarryRunTimeState(CRecordInfoArray& reloaded, CRecordInfoArray& before);

}  // namespace RecordPlan
