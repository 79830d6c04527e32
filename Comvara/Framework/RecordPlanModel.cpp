/*
 * Keeps a recording plan as two lists, one with dated entries and one with periodic templates, and
 * expands the templates into dated copies inside the first. A load reads the stored entries, a
 * merge puts the dated copies in, and a save strips them again before writing, so a caller merges
 * after either one. Run-time flags are carried from the old list to the reloaded one by ID and
 * start. A view's own edits are found by comparing byte snapshots of the lists, and a process-wide
 * edit counter settles which view's change to an entry is the later. Times and durations are
 * doubles counted in days.
 */
#include "RecordPlanModel.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "LocalAutoMutex.h"
#include "Trace.h"

namespace RecordPlan {

namespace {
// Half a second as a fraction of a day, about 0.0000058.
constexpr double kHalfSecond = 0.5 / 86400.0;

// Fractional days pick up rounding on their way through storage and arithmetic, so two starts up
// to half a second apart count as equal.
bool SameStart(double a, double b) { return std::fabs(a - b) <= kHalfSecond; }

// Copies the progress flags and nothing else: the target keeps its own times, channel and
// settings, which may be newer than those of the source.
void CopyRunTimeState(CRecordInfo& to, const CRecordInfo& from)
{
    to.SetChannelChangeSignaled(from.GetChannelChangeSignaled());
    to.SetChannelChanged(from.GetChannelChanged());
    to.SetIsRecording(from.GetIsRecording());
    to.SetResetBouquets(from.GetResetBouquets());
    to.SetRecordingFinished(from.IsRecordingFinished());
    to.SetRecordingFailed(from.IsRecordingFailed());
    to.SetSignaledFailed(from.IsSignaledFailed());
    to.SetWakedUp(from.IsWakedUp());
}
}  // namespace

// Folds three outcomes into two. A value that is not stored also gives 0 but writes no trace, and
// `trace` may be null to keep damage quiet as well.
int LoadList(LPCTSTR path, CRecordInfoArray& list, LPCTSTR trace)
{
    const RecordPlanStore::LoadResult result = RecordPlanStore::LoadList(path, list);
    if (result == RecordPlanStore::LoadDamaged && trace) CTRACE(CTRACE_LEVEL_FAILURE, trace);
    return result == RecordPlanStore::LoadDone ? 1 : 0;
}

// The lock is held across the read and the filtering, and RemoveElapsed takes it again, so the
// list's sync object must be one the same thread can enter twice. Without `pNow` the elapsed
// entries stay in.
int LoadDated(CRecordInfoArray& list, const double* pNow, LPCTSTR trace)
{
    CLocalAutoMutex lock(list.GetSyncObject(), 0);
    if (!LoadList(RecordPlanStore::szRecordingInfo, list, trace)) return 0;
    list.RemoveAllPeriodicals();
    if (pNow) RemoveElapsed(list, *pNow, 1, 1);
    return 1;
}

int LoadRecord(LPCTSTR path, CRecordInfo& record, LPCTSTR trace, OnDamage onDamage)
{
    // Reading goes into a copy, so a read that breaks off halfway cannot leave `record` with a mix
    // of old and new values.
    CRecordInfo read(record);
    const RecordPlanStore::LoadResult result = RecordPlanStore::LoadRecord(path, read);
    if (result == RecordPlanStore::LoadDone) {
        record = read;
        return 1;
    }
    if (result == RecordPlanStore::LoadDamaged) {
        CTRACE(CTRACE_LEVEL_FAILURE, trace);
        if (onDamage == OnDamage::Default) record = CRecordInfo();
    }
    return 0;
}

int SaveList(LPCTSTR path, CRecordInfoArray& list, LPCTSTR trace)
{
    if (RecordPlanStore::SaveList(path, list) == RecordPlanStore::SaveDone) return 1;
    CTRACE(CTRACE_LEVEL_FAILURE, trace);
    return 0;
}

int SaveRecord(LPCTSTR path, CRecordInfo& record, LPCTSTR trace)
{
    if (RecordPlanStore::SaveRecord(path, record) == RecordPlanStore::SaveDone) return 1;
    CTRACE(CTRACE_LEVEL_FAILURE, trace);
    return 0;
}

// The dated copies are gone from memory even when the write fails, so the caller has to merge
// again after a 0 too.
int SaveDated(CRecordInfoArray& list, LPCTSTR trace)
{
    CLocalAutoMutex lock(list.GetSyncObject(), 0);
    list.RemoveAllPeriodicals();
    return SaveList(RecordPlanStore::szRecordingInfo, list, trace);
}

// The correction is in minutes and is added to the start. With a start of 20:00 and a correction
// of -5 the result is 20:00 - 6 minutes, 19:54.
double HeldStart(const CRecordInfo& entry) { return entry.GetStartTime() + (entry.GetKorrekturStart() - 1) * kMinute; }

// A receiver time of 0 passes straight through when nothing is pending or recording, and Merge
// then refuses to run.
double MergeStartTime(CRecordInfoArray& list, double receiverTime)
{
    CLocalAutoMutex lock(list.GetSyncObject(), 0);
    if (const CRecordInfo* pending = list.IsRecordPending()) return HeldStart(*pending);
    if (const CRecordInfo* recording = list.IsRecording()) return HeldStart(*recording);
    return receiverTime;
}

// Start and duration are compared exactly, without the half-second tolerance. An edit that moves
// the start therefore no longer matches, and in Merge the template keeps its own days.
BOOL SameTemplate(const CRecordInfo& a, const CRecordInfo& b)
{
    return a.GetBouquetID() == b.GetBouquetID() && a.GetChannelID() == b.GetChannelID() &&
           a.GetEPGID() == b.GetEPGID() && a.GetStartTime() == b.GetStartTime() && a.GetDuration() == b.GetDuration();
}

int Merge(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo* pEdited, int interval, int bReset,
          double start)
{
    // This must come before anything is deleted: without a valid time the dated copies could not
    // be built again.
    if (start == 0) return 0;
    // The end is fixed before a pending entry moves the start back, so the window grows instead of
    // shifting. With start 100, interval 7 and a held start of 99.9 it runs from 99.9 to 107.
    const double end = start + interval;
    // The pending entry may itself be a dated copy, so its start is taken before the next line
    // deletes those copies.
    if (const CRecordInfo* pending = list.IsRecordPending()) start = HeldStart(*pending);
    list.RemoveAllPeriodicals();
    if (bReset) periodic.ResetRecodingInformations();
    // Each template is expanded on its own and its copies moved over: the expansion sorts what it
    // was given, and the plan is sorted once at the end.
    CRecordInfoArray dated;
    for (int i = 0; i < periodic.GetSize(); ++i) {
        const CRecordInfo* pTemplate = periodic.GetAt(i);
        if (!pTemplate) continue;
        const CRecordInfo copy(*pTemplate);
        if (!copy.IsPeriodical()) continue;
        const CRecordInfo::_daysOfWeek days =
            pEdited && SameTemplate(*pEdited, copy) ? pEdited->GetDaysOfWeek() : copy.GetDaysOfWeek();
        CRecordInfo::MergePeriodicals(copy, start, end, dated, days, bReset);
        for (int j = 0; j < dated.GetSize(); ++j) {
            list.Add(dated.GetAt(j));
            // The plan owns the copy now. Clearing the slot keeps RemoveAll from deleting an entry
            // that the plan still points to.
            dated.SetAt(j, nullptr);
        }
        dated.RemoveAll();
    }
    list.Sort();
    return 1;
}

// The edited entry is matched by its three IDs alone, so it still lends its days after its start
// or duration was changed, unlike in Merge.
int MergeViewPeriodicals(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo* pEdited, int interval,
                         double start)
{
    if (start == 0.0) return 0;
    const double end = (COleDateTime(start) + COleDateTimeSpan(static_cast<double>(interval))).m_dt;
    CRecordInfo pending;
    // Here the window opens exactly at the corrected start: 19:55 for a 20:00 entry with a
    // correction of -5, where Merge would use 19:54.
    if (list.IsRecordPending(pending)) start = pending.GetStartTime() + pending.GetKorrekturStart() * kMinute;
    list.RemoveAllPeriodicals();
    for (int i = 0; i < periodic.GetSize(); ++i) {
        const CRecordInfo* stored = periodic.GetAt(i);
        if (!stored || !stored->IsPeriodical()) continue;
        const CRecordInfo copy(*stored);
        const bool edited = pEdited && pEdited->GetBouquetID() == copy.GetBouquetID() &&
                            pEdited->GetChannelID() == copy.GetChannelID() && pEdited->GetEPGID() == copy.GetEPGID();
        CRecordInfo::MergePeriodicals(copy, start, end, list, edited ? pEdited->GetDaysOfWeek() : copy.GetDaysOfWeek(),
                                      0);
    }
    return 1;
}

// Dated copies of one template share its ID, so the start has to pick the right one, and the first
// entry with the ID is only a fallback. The result points into the list, and the lock taken here
// ends on return, so the caller must hold the list's lock while using it.
CRecordInfo* FindStored(CRecordInfoArray& list, const CRecordInfo& entry)
{
    CLocalAutoMutex lock(list.GetSyncObject(), 0);
    CRecordInfo* sameId = nullptr;
    for (int i = 0; i < list.GetSize(); ++i) {
        CRecordInfo* e = list.GetAt(i);
        if (!e || e->GetID() != entry.GetID()) continue;
        if (SameStart(e->GetStartTime(), entry.GetStartTime())) return e;
        if (!sameId) sameId = e;
    }
    if (sameId) return sameId;
    return list.FindRecordInfo(entry.GetChannelID(), entry.GetFirstDefinition(), entry.GetStartTime());
}

CRecordInfo* Place(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo& entry, BOOL wasPeriodic,
                   BOOL& bAdded)
{
    bAdded = FALSE;
    const BOOL isPeriodic = entry.IsPeriodical();
    CRecordInfoArray& target = isPeriodic ? periodic : list;
    // The entry changed kind, so its old version sits in the other list. A one-off that became
    // weekly is removed from `list` here and then goes into `periodic`; if it stayed, the plan
    // would hold it twice.
    if (isPeriodic != (wasPeriodic ? TRUE : FALSE)) {
        CRecordInfoArray& left = isPeriodic ? list : periodic;
        if (CRecordInfo* old = FindStored(left, entry)) left.Remove(old);
    }
    // Overwriting in place keeps the entry's address, but it also replaces the run-time flags with
    // those of `entry`.
    if (CRecordInfo* found = FindStored(target, entry)) {
        *found = entry;
        return found;
    }
    // The copy stays owned here until Add has returned, so an exception in Add does not leak it.
    // After release() the list is the owner.
    auto copy = std::make_unique<CRecordInfo>(entry);
    CRecordInfo* added = copy.get();
    target.Add(added);
    copy.release();
    bAdded = TRUE;
    return added;
}

BOOL TrialOverlap(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo& candidate, TrialOrder order,
                  int interval, double start, double tolerance, CRecordInfo& first, CRecordInfo& second)
{
    CRecordInfoArray trial(list);
    auto addCandidate = [&] {
        auto copy = std::make_unique<CRecordInfo>(candidate);
        trial.Add(copy.get());
        copy.release();
    };
    if (order == TrialOrder::AddThenMerge) addCandidate();
    // Only `list` was copied; `periodic` is the caller's own, and passing 0 for the reset is what
    // leaves its templates unchanged. With start 0 the merge does nothing, and the test runs on
    // the dated copies already in the trial.
    if (order != TrialOrder::AddOnly) Merge(trial, periodic, nullptr, interval, 0, start);
    if (order != TrialOrder::AddThenMerge) addCandidate();
    trial.Sort();
    return trial.FindIntersection(candidate, first, second, tolerance);
}

// Works by copying the untouched entries first, letting RemoveAllElapsed run, and putting back
// those it took. If it removes an untouched entry and a finished one from a list of three, the
// untouched one returns and two remain.
void RemoveElapsed(CRecordInfoArray& list, double now, int bByStart, int bForce)
{
    CLocalAutoMutex lock(list.GetSyncObject(), 0);
    CRecordInfoArray owed;
    for (int i = 0; i < list.GetSize(); ++i) {
        const CRecordInfo* e = list.GetAt(i);
        if (e && !e->GetChannelChangeSignaled() && !e->IsWakedUp() && !e->GetChannelChanged() && !e->GetIsRecording() &&
            !e->IsSignaledFailed() && !e->IsRecordingFinished())
            owed.Add(new CRecordInfo(*e));
    }
    const int before = list.GetSize();
    list.RemoveAllElapsed(now, bByStart, bForce);
    // An unchanged size means nothing was removed, so there is nothing to restore and the order
    // still holds.
    if (list.GetSize() == before) return;
    for (int i = 0; i < owed.GetSize(); ++i) {
        const CRecordInfo* e = owed.GetAt(i);
        bool present = false;
        for (int j = 0; j < list.GetSize() && !present; ++j) {
            const CRecordInfo* k = list.GetAt(j);
            // An exact comparison is enough here, because both starts come from the same entry.
            present = k && k->GetID() == e->GetID() && k->GetStartTime() == e->GetStartTime();
        }
        // `owed` keeps its own copies and deletes them at the end, so the list gets a new one.
        if (!present) list.Add(new CRecordInfo(*e));
    }
    list.Sort();
}

BOOL IsBusy(const CRecordInfo& entry) { return entry.IsRecordPending() || IsRunning(entry); }

// The passed entry may be a copy whose flags differ from the list's, so both are asked. One
// running dated copy is enough to make its template busy.
BOOL IsBusy(CRecordInfoArray& list, const CRecordInfo& entry)
{
    if (IsBusy(entry)) return TRUE;
    CLocalAutoMutex lock(list.GetSyncObject(), 0);
    for (int i = 0; i < list.GetSize(); ++i) {
        const CRecordInfo* e = list.GetAt(i);
        if (e && e->GetID() == entry.GetID() && IsBusy(*e)) return TRUE;
    }
    return FALSE;
}

BOOL IsRunning(const CRecordInfo& entry) { return entry.GetIsRecording() && !entry.IsRecordingFinished(); }

BOOL IsAwaitingWakeUp(const CRecordInfo& e)
{
    return e.GetChannelChangeSignaled() && !e.IsWakedUp() && !e.GetChannelChanged() && !e.GetIsRecording() &&
           !e.IsSignaledFailed() && !e.IsRecordingFinished();
}

BOOL IsRemovable(const CRecordInfo& e, double now)
{
    if (!IsRunning(e) && !e.IsRecordPending()) return TRUE;
    // Finished entries that are no longer pending have already passed above, so this stops a
    // running entry and one that is finished but still pending.
    if (IsRunning(e) || e.IsRecordingFinished()) return FALSE;
    // From the corrected start on (within half a second before it), as the recording manager counts.
    const double correctedStart = e.GetStartTime() + e.GetKorrekturStart() * kMinute;
    // For a 20:00 entry with a correction of -5 that waits for its wake-up, the answer is no at
    // 19:50 and yes from half a second before 19:55.
    return e.IsSignaledFailed() || (IsAwaitingWakeUp(e) && now >= correctedStart - kHalfSecond);
}

BOOL IsRemovable(CRecordInfoArray& list, const CRecordInfo& entry, double now)
{
    if (!IsRemovable(entry, now)) return FALSE;
    CLocalAutoMutex lock(list.GetSyncObject(), 0);
    for (int i = 0; i < list.GetSize(); ++i) {
        const CRecordInfo* e = list.GetAt(i);
        if (e && e->GetID() == entry.GetID() && !IsRemovable(*e, now)) return FALSE;
    }
    return TRUE;
}

// A match takes over all the old flags, whatever the reloaded entry carried. An entry that is
// missing and not busy is left out in every mode, without a report. The locks are taken in the
// order `reloaded`, then `before`.
void CarryRunTimeState(CRecordInfoArray& reloaded, CRecordInfoArray& before, MissingBusy missing,
                       CRecordInfoArray* pCancelled)
{
    CLocalAutoMutex lock(reloaded.GetSyncObject(), 0);
    CLocalAutoMutex lockBefore(before.GetSyncObject(), 0);
    for (int i = 0; i < before.GetSize(); ++i) {
        const CRecordInfo* old = before.GetAt(i);
        if (!old) continue;
        CRecordInfo* now = nullptr;
        for (int j = 0; j < reloaded.GetSize() && !now; ++j) {
            CRecordInfo* e = reloaded.GetAt(j);
            if (e && e->GetID() == old->GetID() && SameStart(e->GetStartTime(), old->GetStartTime())) now = e;
        }
        if (now) {
            CopyRunTimeState(*now, *old);
        } else if (IsBusy(*old)) {
            // With PutBackRunning, an entry that is only pending fails this test and goes to
            // `pCancelled`, or is dropped when that is null.
            const bool putBack =
                missing == MissingBusy::PutBack || (missing == MissingBusy::PutBackRunning && IsRunning(*old));
            if (putBack) {
                auto keep = std::make_unique<CRecordInfo>(*old);
                reloaded.Add(keep.get());
                keep.release();
            } else if (pCancelled) {
                pCancelled->Add(new CRecordInfo(*old));
            }
        }
    }
    reloaded.Sort();
}

// Any mode other than ContentItemRecording, the finished one included, returns FALSE and changes
// nothing, as does an item ID that cannot be split.
BOOL TakeItemState(CRecordInfoArray& list, LPCTSTR itemID, int nMode)
{
    if (nMode != ContentItemRecording || !itemID) return FALSE;
    CString channelID, epgID;
    if (!CRecordInfo::SplitChannelAndEPGID(itemID, channelID, epgID)) return FALSE;
    // The dated copies of a periodic template share its IDs: the earliest one is the one running.
    CLocalAutoMutex lock(list.GetSyncObject(), 0);
    CRecordInfo* running = nullptr;
    for (int i = 0; i < list.GetSize(); ++i) {
        CRecordInfo* e = list.GetAt(i);
        // Finished entries are passed over, so yesterday's completed copy of a daily template does
        // not take the mark meant for today's.
        if (!e || e->GetChannelID() != channelID || e->GetEPGID() != epgID || e->IsRecordingFinished()) continue;
        if (!running || e->GetStartTime() < running->GetStartTime()) running = e;
    }
    if (!running) return FALSE;
    running->SetIsRecording(1);
    return TRUE;
}

// ---- a view's unsaved changes ----

namespace {
using PlanKey = std::u16string;
// Per entry ID: which list it is in ('D' dated, 'P' periodic) and its stored bytes without the
// run-time state.
using PlanSnapshot = std::map<PlanKey, std::string>;

// Guards both the counter and the saved stamps. It is taken while a view's own mutex is held, so
// the reverse order must not be used.
std::mutex g_editClockMutex;
unsigned long long g_editClock = 0;
// The stamps of the edits the last saves stored, per entry ID.
std::map<PlanKey, unsigned long long> g_savedStamps;

unsigned long long NextStamp()
{
    std::lock_guard<std::mutex> lock(g_editClockMutex);
    // Counting up first makes 1 the lowest stamp and leaves 0 free to mean that no stamp is known.
    return ++g_editClock;
}

unsigned long long SavedStamp(const PlanKey& key)
{
    std::lock_guard<std::mutex> lock(g_editClockMutex);
    const auto it = g_savedStamps.find(key);
    return it == g_savedStamps.end() ? 0 : it->second;
}

PlanKey KeyOf(const CRecordInfo& e) { return PlanKey(e.GetID().GetString()); }

// Two entries count as equal when these strings match. The leading letter makes a move between the
// lists count as a change even if the stored bytes are the same.
std::string StoredForm(const CRecordInfo& entry, char list)
{
    CRecordInfo copy(entry);
    // Without this reset, a recording that starts or finishes would look like an edit by the user.
    copy.ResetRecodingInformations();
    std::string out(1, list);
    try {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            copy.Serialize(ar);
            // Closing flushes the archive's buffer into the memory file; before that, the length
            // read below could be too short.
            ar.Close();
        }
        const auto length = static_cast<size_t>(file.GetLength());
        out.resize(1 + length);
        // Writing left the file position at the end, so reading without the seek would return
        // nothing.
        file.SeekToBegin();
        if (length) file.Read(out.data() + 1, static_cast<UINT>(length));
    } catch (CException* e) {
        // An entry that does not store is told apart by its times at least.
        e->Delete();
        // Six decimals of a day give steps of about 0.09 seconds, as in "D45000.500000/0.062500".
        out += std::to_string(entry.GetStartTime()) + '/' + std::to_string(entry.GetDuration());
    }
    return out;
}

// The dated copies in `list` are skipped: they share their template's ID and can be rebuilt by a
// merge. If an ID is in both lists, the template's form is written last and stands.
PlanSnapshot Snapshot(CRecordInfoArray& list, CRecordInfoArray& periodic)
{
    PlanSnapshot snap;
    for (int i = 0; i < list.GetSize(); ++i)
        if (const CRecordInfo* e = list.GetAt(i); e && !e->IsPeriodical()) snap[KeyOf(*e)] = StoredForm(*e, 'D');
    for (int i = 0; i < periodic.GetSize(); ++i)
        if (const CRecordInfo* e = periodic.GetAt(i)) snap[KeyOf(*e)] = StoredForm(*e, 'P');
    return snap;
}

const std::string* Find(const PlanSnapshot& snap, const PlanKey& key)
{
    const auto it = snap.find(key);
    return it == snap.end() ? nullptr : &it->second;
}

// Null stands for an entry that does not exist, so null against a string differs, while null
// against null does not.
bool Differs(const std::string* a, const std::string* b) { return (a == nullptr) != (b == nullptr) || (a && *a != *b); }

// Takes every entry with the ID out: one-offs of the record list, templates of the periodic list.
void RemoveKey(CRecordInfoArray& list, CRecordInfoArray& periodic, const PlanKey& key)
{
    // Counting down keeps the indexes still to be visited valid when Remove closes the gap.
    for (int i = list.GetSize() - 1; i >= 0; --i)
        if (CRecordInfo* e = list.GetAt(i); e && !e->IsPeriodical() && KeyOf(*e) == key) list.Remove(e);
    for (int i = periodic.GetSize() - 1; i >= 0; --i)
        if (CRecordInfo* e = periodic.GetAt(i); e && KeyOf(*e) == key) periodic.Remove(e);
}

// Two entries that record the same: both one-offs or both templates of one period, on the same
// channel, with the same start and length or for the same EPG event.
bool SameRecording(const CRecordInfo& a, const CRecordInfo& b)
{
    if (a.GetPeriod() != b.GetPeriod() || a.GetChannelID() != b.GetChannelID()) return false;
    // The same event matches even if its start was moved. Empty EPG IDs do not match each other,
    // and entries with different IDs can still match by their times.
    if (!a.GetEPGID().IsEmpty() && a.GetEPGID() == b.GetEPGID()) return true;
    return SameStart(a.GetStartTime(), b.GetStartTime()) && std::fabs(a.GetDuration() - b.GetDuration()) <= kHalfSecond;
}

// An entry of the lists as read, with another ID, that records the same as `entry`.
bool StoredElsewhere(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo& entry)
{
    CRecordInfoArray& in = entry.IsPeriodical() ? periodic : list;
    for (int i = 0; i < in.GetSize(); ++i) {
        const CRecordInfo* e = in.GetAt(i);
        if (e && e->GetID() != entry.GetID() && e->IsPeriodical() == entry.IsPeriodical() && SameRecording(*e, entry))
            return true;
    }
    return false;
}

// The pointer leads into the list that holds the entry and is valid only until that entry is
// removed.
const CRecordInfo* FindKey(CRecordInfoArray& list, CRecordInfoArray& periodic, const PlanKey& key)
{
    for (int i = 0; i < list.GetSize(); ++i)
        if (const CRecordInfo* e = list.GetAt(i); e && !e->IsPeriodical() && KeyOf(*e) == key) return e;
    for (int i = 0; i < periodic.GetSize(); ++i)
        if (const CRecordInfo* e = periodic.GetAt(i); e && KeyOf(*e) == key) return e;
    return nullptr;
}
}  // namespace

struct UnsavedChanges::Data {
    std::mutex mutex;
    PlanSnapshot base;                             // the store as last read or written
    PlanSnapshot noted;                            // the lists at the last note
    std::map<PlanKey, unsigned long long> stamps;  // this view's edits since the base

    // Compares with the last note, not with the base, so an entry keeps its earlier stamp until it
    // changes again. Removals are stamped too. The caller holds `mutex`.
    void NoteLocked(const PlanSnapshot& now)
    {
        for (const auto& [key, form] : now)
            if (Differs(Find(noted, key), &form)) stamps[key] = NextStamp();
        for (const auto& [key, form] : noted)
            if (!Find(now, key)) stamps[key] = NextStamp();
        noted = now;
    }
    void SetBaseLocked(const PlanSnapshot& now)
    {
        base = now;
        noted = now;
        stamps.clear();
    }
};

UnsavedChanges::UnsavedChanges() : m_pData(std::make_unique<Data>()) {}
UnsavedChanges::~UnsavedChanges() = default;

void UnsavedChanges::SetBase(CRecordInfoArray& list, CRecordInfoArray& periodic)
{
    const PlanSnapshot now = Snapshot(list, periodic);
    std::lock_guard<std::mutex> lock(m_pData->mutex);
    m_pData->SetBaseLocked(now);
}

void UnsavedChanges::Note(CRecordInfoArray& list, CRecordInfoArray& periodic)
{
    const PlanSnapshot now = Snapshot(list, periodic);
    std::lock_guard<std::mutex> lock(m_pData->mutex);
    m_pData->NoteLocked(now);
}

void UnsavedChanges::Saved(CRecordInfoArray& list, CRecordInfoArray& periodic)
{
    const PlanSnapshot now = Snapshot(list, periodic);
    std::lock_guard<std::mutex> lock(m_pData->mutex);
    // Gives edits that were not noted yet their stamps. It must finish before the clock's mutex is
    // taken below, since NextStamp locks that same mutex, which cannot be entered twice.
    m_pData->NoteLocked(now);
    {
        std::lock_guard<std::mutex> clock(g_editClockMutex);
        // An edit that was undone before the save equals the base again and publishes no stamp, so
        // it cannot win over another view's real change.
        for (const auto& [key, stamp] : m_pData->stamps)
            if (Differs(Find(m_pData->base, key), Find(now, key))) g_savedStamps[key] = stamp;
    }
    m_pData->SetBaseLocked(now);
}

// A three-way comparison for each ID between the base, this view's lists and the lists just read.
// The read lists are changed in place, starting from the stored state, and this view's winning
// entries replace theirs.
BOOL UnsavedChanges::Rebase(CRecordInfoArray& list, CRecordInfoArray& periodic, CRecordInfoArray& mine,
                            CRecordInfoArray& minePeriodic)
{
    const PlanSnapshot theirs = Snapshot(list, periodic);
    const PlanSnapshot own = Snapshot(mine, minePeriodic);
    // What was read, before this view's changes go on top of it.
    CRecordInfoArray read(list), readPeriodic(periodic);
    std::lock_guard<std::mutex> lock(m_pData->mutex);
    // Edits made since the last note (none when every edit noted itself) count as made now.
    m_pData->NoteLocked(own);
    const PlanSnapshot& base = m_pData->base;
    std::map<PlanKey, unsigned long long> kept;
    auto consider = [&](const PlanKey& key) {
        const std::string* b = Find(base, key);
        const std::string* m = Find(own, key);
        const std::string* t = Find(theirs, key);
        // Either this view did not change the entry, or both sides hold the same form; what was
        // read stands in both cases.
        if (!Differs(b, m) || !Differs(m, t)) return;
        const auto stamp = m_pData->stamps.count(key) ? m_pData->stamps[key] : 0ULL;
        bool takeMine = true;
        // With an own stamp of 7, a saved stamp of 5 lets this view's edit win and a saved 9 lets
        // the stored one win. If this view removed the entry, `m` is null and the removal goes
        // through whatever the stamps say.
        if (Differs(b, t)) {
            // Both views changed it: a removal holds, else the later edit.
            if (!t) takeMine = false;
            else if (m) takeMine = stamp > SavedStamp(key);
        }
        // An entry this view added that another view added too and stored first (the same
        // recording under another ID) is one entry: the stored one stands.
        if (takeMine && m && !b && !t)
            if (const CRecordInfo* e = FindKey(mine, minePeriodic, key); e && StoredElsewhere(read, readPeriodic, *e))
                takeMine = false;
        if (!takeMine) return;
        // The old version leaves both lists first, so an entry that changed kind does not end up
        // in each. When this view removed it, nothing is added back.
        RemoveKey(list, periodic, key);
        if (const CRecordInfo* e = FindKey(mine, minePeriodic, key)) {
            auto copy = std::make_unique<CRecordInfo>(*e);
            (e->IsPeriodical() ? periodic : list).Add(copy.get());
            copy.release();
        }
        // The original stamp is kept, so the next Rebase still judges the edit by when it was
        // made.
        kept[key] = stamp;
    };
    // IDs found only in the read lists need no visit, as they are already in place.
    for (const auto& entry : base) consider(entry.first);
    for (const auto& entry : own)
        if (!Find(base, entry.first)) consider(entry.first);
    list.Sort();
    // The base becomes what the store holds, while the note becomes the merged result. The next
    // Note therefore does not stamp the merge itself as new edits, yet the kept changes still
    // differ from the base.
    m_pData->base = theirs;
    m_pData->noted = Snapshot(list, periodic);
    m_pData->stamps = std::move(kept);
    return m_pData->stamps.empty() ? FALSE : TRUE;
}

}  // namespace RecordPlan
