#include "RecordPlanModel.h"

#include <cmath>
#include <memory>

#include "LocalAutoMutex.h"
#include "Trace.h"

namespace RecordPlan {

namespace {
constexpr double kHalfSecond = 0.5 / 86400.0;

bool SameStart(double a, double b) { return std::fabs(a - b) <= kHalfSecond; }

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

int LoadList(LPCTSTR path, CRecordInfoArray& list, LPCTSTR trace)
{
    const RecordPlanStore::LoadResult result = RecordPlanStore::LoadList(path, list);
    if (result == RecordPlanStore::LoadDamaged) CTRACE(CTRACE_LEVEL_FAILURE, trace);
    return result == RecordPlanStore::LoadDone ? 1 : 0;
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

int SaveDated(CRecordInfoArray& list, LPCTSTR trace)
{
    CLocalAutoMutex lock(list.GetSyncObject(), 0);
    list.RemoveAllPeriodicals();
    return SaveList(RecordPlanStore::szRecordingInfo, list, trace);
}

double HeldStart(const CRecordInfo& entry) { return entry.GetStartTime() + (entry.GetKorrekturStart() - 1) * kMinute; }

double MergeStartTime(CRecordInfoArray& list, double receiverTime)
{
    CLocalAutoMutex lock(list.GetSyncObject(), 0);
    if (const CRecordInfo* pending = list.IsRecordPending()) return HeldStart(*pending);
    if (const CRecordInfo* recording = list.IsRecording()) return HeldStart(*recording);
    return receiverTime;
}

BOOL SameTemplate(const CRecordInfo& a, const CRecordInfo& b)
{
    return a.GetBouquetID() == b.GetBouquetID() && a.GetChannelID() == b.GetChannelID() &&
           a.GetEPGID() == b.GetEPGID() && a.GetStartTime() == b.GetStartTime() && a.GetDuration() == b.GetDuration();
}

int Merge(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo* pEdited, int interval, int bReset,
          double start)
{
    if (start == 0) return 0;
    const double end = start + interval;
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
            dated.SetAt(j, nullptr);
        }
        dated.RemoveAll();
    }
    list.Sort();
    return 1;
}

int MergeViewPeriodicals(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo* pEdited, int interval,
                         double start)
{
    if (start == 0.0) return 0;
    const double end = (COleDateTime(start) + COleDateTimeSpan(static_cast<double>(interval))).m_dt;
    CRecordInfo pending;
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
    if (isPeriodic != (wasPeriodic ? TRUE : FALSE)) {
        CRecordInfoArray& left = isPeriodic ? list : periodic;
        if (CRecordInfo* old = FindStored(left, entry)) left.Remove(old);
    }
    if (CRecordInfo* found = FindStored(target, entry)) {
        *found = entry;
        return found;
    }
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
    if (order != TrialOrder::AddOnly) Merge(trial, periodic, nullptr, interval, 0, start);
    if (order != TrialOrder::AddThenMerge) addCandidate();
    trial.Sort();
    return trial.FindIntersection(first, second, tolerance);
}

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
    if (list.GetSize() == before) return;
    for (int i = 0; i < owed.GetSize(); ++i) {
        const CRecordInfo* e = owed.GetAt(i);
        bool present = false;
        for (int j = 0; j < list.GetSize() && !present; ++j) {
            const CRecordInfo* k = list.GetAt(j);
            present = k && k->GetID() == e->GetID() && k->GetStartTime() == e->GetStartTime();
        }
        if (!present) list.Add(new CRecordInfo(*e));
    }
    list.Sort();
}

BOOL IsBusy(const CRecordInfo& entry) { return entry.IsRecordPending() || IsRunning(entry); }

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
        if (!e || e->GetChannelID() != channelID || e->GetEPGID() != epgID || e->IsRecordingFinished()) continue;
        if (!running || e->GetStartTime() < running->GetStartTime()) running = e;
    }
    if (!running) return FALSE;
    running->SetIsRecording(1);
    return TRUE;
}

}  // namespace RecordPlan
