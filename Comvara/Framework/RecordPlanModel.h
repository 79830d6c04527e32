// The record plan's rules, one home for the three plug-ins that keep a copy of the plan (the
// recording manager, the EPG chart and the calendar): reading and writing the shared values,
// the merge of the periodic templates into dated copies, where an added or edited entry goes,
// the overlap test, which elapsed entries a load keeps, and how the recording manager's run-time
// state reaches the other copies. Each plug-in holds its own lists and their locks; these
// functions only work on the lists they are given (the caller holds the record list's lock
// first, then the periodic list's).
#pragma once

#include <memory>

#include "RecordInfoArray.h"
#include "RecordPlanStore.h"

namespace RecordPlan {

constexpr double kMinute = 1.0 / 1440.0;

// ---- the store ----

// Reads a list value (the retired reader first, then the list's own): 1 when read; 0 when not
// stored (the list stays as it was) or damaged (set aside, the list emptied, `trace` written).
AFX_EXT_CLASS int LoadList(LPCTSTR path, CRecordInfoArray& list, LPCTSTR trace);
// Reads the dated entries ("SETTINGS\RecordingInfo") as LoadList does, drops the dated copies an
// older writer stored and, with a receiver time (`pNow`), the elapsed entries by RemoveElapsed
// (by start, busy ones too).
AFX_EXT_CLASS int LoadDated(CRecordInfoArray& list, const double* pNow, LPCTSTR trace);
// What a damaged record value leaves in the record: what it held before, or a default record.
enum class OnDamage { Keep, Default };
// Reads one record (the defaults record): 1 when read; 0 when not stored (the record unchanged)
// or damaged (set aside, `trace` written, the record as `onDamage` says).
AFX_EXT_CLASS int LoadRecord(LPCTSTR path, CRecordInfo& record, LPCTSTR trace, OnDamage onDamage);
// Writes a list or one record and commits it: 1 when the store took it, else 0 (`trace` written).
AFX_EXT_CLASS int SaveList(LPCTSTR path, CRecordInfoArray& list, LPCTSTR trace);
AFX_EXT_CLASS int SaveRecord(LPCTSTR path, CRecordInfo& record, LPCTSTR trace);
// What a save of the record list writes: the dated entries only. Its dated copies of the
// periodic templates are deleted first (in memory too: the caller merges them in again).
AFX_EXT_CLASS int SaveDated(CRecordInfoArray& list, LPCTSTR trace);

// ---- which elapsed entries stay ----

// RemoveAllElapsed for the loads and the clean-ups, except that an entry that never got under
// way (no notice, not woken, not zapped, not recording, not failed, not finished) stays: the
// recording manager still starts what is left of its slot, or tells the user it failed, and then
// removes it. A freshly loaded list carries no run-time state, so a load keeps every entry it
// read; all three views load with this rule, so an edit in any of them writes the kept entries
// back. None is dropped without a word.
AFX_EXT_CLASS void RemoveElapsed(CRecordInfoArray& list, double now, int bByStart, int bForce);

// ---- the merge window and the merge ----

// Corrected start less one minute: where the merge window starts while the entry is pending or
// being recorded, so that its own dated copy stays in the list.
AFX_EXT_CLASS double HeldStart(const CRecordInfo& entry);
// The merge window's start: held by a pending entry, else by one being recorded, else the
// receiver time (0 when the host did not answer).
AFX_EXT_CLASS double MergeStartTime(CRecordInfoArray& list, double receiverTime);
// The recording manager's merge: deletes the dated copies of `list` and merges the templates of
// `periodic` into it again for `interval` days from `start` (held back by a pending entry of the
// list); sorts. With start 0 nothing changes and the result is 0. An edited entry equal to a
// template gives it its days.
AFX_EXT_CLASS int Merge(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo* pEdited, int interval,
                        int bReset, double start);
// The views' merge: as Merge, but a pending entry moves the window to its corrected start (one
// minute later), the edited entry lends its days to the template with its bouquet, channel and
// EPG IDs, and nothing is sorted.
AFX_EXT_CLASS int MergeViewPeriodicals(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo* pEdited,
                                       int interval, double start);
// The match that lends a template an edited entry's days: bouquet, channel and EPG IDs, start and
// duration.
AFX_EXT_CLASS BOOL SameTemplate(const CRecordInfo& a, const CRecordInfo& b);

// ---- placing and testing entries ----

// The stored version of an entry: same ID and start, else the same ID, else the same channel,
// first definition and start minute. NULL when none.
AFX_EXT_CLASS CRecordInfo* FindStored(CRecordInfoArray& list, const CRecordInfo& entry);
// Places an added or edited entry by its period and by whether its stored version was periodic:
// out of the list it left, then copied onto its stored version in the list it belongs to, or
// added there (bAdded). The list's dated copies must be gone. Answers the entry now in a list.
AFX_EXT_CLASS CRecordInfo* Place(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo& entry,
                                 BOOL wasPeriodic, BOOL& bAdded);
// Where the candidate joins the trial copy: before the merge (a guide event), after it (a manual
// entry, Mini TV), or into the copy as it is (a drop: the copy holds the dated copies already).
enum class TrialOrder { AddThenMerge, MergeThenAdd, AddOnly };
// The overlap test of a candidate on a deep copy of the plan (the caller holds both lists' locks):
// TRUE with what the candidate's windows (its dated copies for a periodic one), each lengthened
// by `tolerance` days, intersect (CRecordInfoArray::FindIntersection with the candidate); a pair
// the user kept earlier does not count. The plan is not changed.
AFX_EXT_CLASS BOOL TrialOverlap(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo& candidate,
                                TrialOrder order, int interval, double start, double tolerance, CRecordInfo& first,
                                CRecordInfo& second);

// ---- run-time state ----

// An entry the recording manager is busy with: pending (notice given, channel changing) or
// recording.
AFX_EXT_CLASS BOOL IsBusy(const CRecordInfo& entry);
// The entry, or any entry of the list with its ID, is busy: such entries are not removed by hand.
AFX_EXT_CLASS BOOL IsBusy(CRecordInfoArray& list, const CRecordInfo& entry);
// The recording of the entry runs (started and not yet finished).
AFX_EXT_CLASS BOOL IsRunning(const CRecordInfo& entry);
// Noticed and not yet woken: the entry waits for its box to answer a wake-up.
AFX_EXT_CLASS BOOL IsAwaitingWakeUp(const CRecordInfo& entry);
// The user may take the entry out of the plan at the receiver time `now`: nothing of it is under
// way, or nothing records it and it failed (it only waits for its overdue stop) or still waits
// from its corrected start on for a box that does not answer.
AFX_EXT_CLASS BOOL IsRemovable(const CRecordInfo& entry, double now);
// The same for the entry and every entry of the list with its ID (a template's dated copies).
AFX_EXT_CLASS BOOL IsRemovable(CRecordInfoArray& list, const CRecordInfo& entry, double now);
// What CarryRunTimeState does with a busy entry of `before` that `reloaded` lacks.
enum class MissingBusy {
    PutBack,         // the plan was rebuilt from itself (its own save or edit): nothing was removed
    PutBackRunning,  // the recording manager reloads what another plug-in stored: another view
                     // removed it; a running one comes back (only its end or the user in the
                     // recording manager stops it), a pending one is cancelled
    Drop,            // a view's copy: the store is the truth, the view only marks what it knows
};
// After `reloaded` was read again or rebuilt, the run-time state of `before` goes back onto the
// entries with the same ID and start; a busy entry `reloaded` lacks is handled by `missing`, and
// one that is not put back is copied into `pCancelled` when given. Sorts.
AFX_EXT_CLASS void CarryRunTimeState(CRecordInfoArray& reloaded, CRecordInfoArray& before,
                                     MissingBusy missing = MissingBusy::PutBack,
                                     CRecordInfoArray* pCancelled = nullptr);

// The content-item modes the recording manager announces an entry's run-time state with
// (INuvPluginView::SetContentItemMode, item ID CRecordInfo::ConcatChannelAndEPGID): the
// recording started, and the recording finished (the entry is gone from the plan).
enum ContentItemMode : int { ContentItemRecording = 1, ContentItemFinished = 3 };
// A view's copy takes an announced state: ContentItemRecording marks the earliest entry with the item's
// channel and EPG IDs as recording. TRUE when one was marked.
AFX_EXT_CLASS BOOL TakeItemState(CRecordInfoArray& list, LPCTSTR itemID, int nMode);

// ---- a view's unsaved changes ----

// What one view changed in its copy of the plan since it last read or wrote the store, so that the
// reload another view's save brings keeps it. The views' changes meet by entry ID (a one-off in the
// record list or a template in the periodic list): the later edit of one entry wins, and a removal
// made in either view stays removed. Edits are stamped from one clock for the whole process, and
// a save tells the stamps of what it stored to the other views. The caller holds both lists'
// locks; the object has its own lock, taken last.
class AFX_EXT_CLASS UnsavedChanges {
public:
    UnsavedChanges();
    ~UnsavedChanges();
    UnsavedChanges(const UnsavedChanges&) = delete;
    UnsavedChanges& operator=(const UnsavedChanges&) = delete;

    // The lists as the store holds them now (after a load, or a reload that kept nothing).
    void SetBase(CRecordInfoArray& list, CRecordInfoArray& periodic);
    // After an edit: the entries that differ from the last note get a new stamp.
    void Note(CRecordInfoArray& list, CRecordInfoArray& periodic);
    // After a complete save of the lists: their changes are the store's now, with their stamps.
    void Saved(CRecordInfoArray& list, CRecordInfoArray& periodic);
    // `list` and `periodic` were just read from the store, `mine` and `minePeriodic` are the lists
    // this view held before: this view's changes go on top of what was read, which becomes the
    // base. TRUE when a change of this view remains unsaved.
    BOOL Rebase(CRecordInfoArray& list, CRecordInfoArray& periodic, CRecordInfoArray& mine,
                CRecordInfoArray& minePeriodic);

private:
    struct Data;
    std::unique_ptr<Data> m_pData;
};

}  // namespace RecordPlan
