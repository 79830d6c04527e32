/*
 * Loads and saves plan lists through CArchiveExt over a CRegFile, and keeps the record list and
 * the periodic list in step. Both save calls run through SaveObject, which reports success only
 * after the commit. Place and FindPlaced settle which object in a list stands for an edited entry,
 * and MergeViewPeriodicals rebuilds the dated copies from the templates. The functions hold no
 * state of their own; results live in the lists the caller passes.
 */
#include "ViewPlan.h"

#include "Exceptions.h"
#include "RegFile.h"
#include "Trace.h"

namespace {
// One minute as a part of a day, the unit of the date values: 30 minutes are 30 / 1440 = 0.0208.
constexpr double kMinute = 1.0 / 1440.0;

template <typename Object> int SaveObject(LPCTSTR path, Object& object, LPCTSTR trace)
{
    CRegFile file;
    CFileException error;
    if (!file.Open(path, CRegFile::modeWriteReg, &error)) {
        CTRACE(CTRACE_LEVEL_FAILURE, trace);
        return 0;
    }
    CArchiveExt ar(&file, CArchive::store, 4096, nullptr);
    try {
        object.Serialize(ar);
        // Close writes out what the archive still buffers, so it has to come before Commit.
        ar.Close();
    } catch (CArchiveException* e) {
        e->Delete();
        ar.Abort();
        file.Abort();
        CTRACE(CTRACE_LEVEL_FAILURE, trace);
        return 0;
    } catch (CFileException* e) {
        e->Delete();
        ar.Abort();
        file.Abort();
        CTRACE(CTRACE_LEVEL_FAILURE, trace);
        return 0;
    }
    // Committed here rather than when the file closes, so that a refused write is reported.
    const BOOL committed = file.Commit();
    file.Abort();
    if (!committed) CTRACE(CTRACE_LEVEL_FAILURE, trace);
    return committed ? 1 : 0;
}
}  // namespace

namespace ViewPlan {

int LoadList(LPCTSTR path, CRecordInfoArray& list, LPCTSTR trace)
{
    CRegFile file;
    CFileException error;
    if (!file.Open(path, CRegFile::modeReadReg, &error)) {
        if (error.m_cause != CFileException::fileNotFound) CTRACE(CTRACE_LEVEL_FAILURE, trace);
        return 0;
    }
    CArchiveExt ar(&file, CArchive::load, 4096, nullptr);
    list.RemoveAll();
    try {
        list.SerializeOld(ar);
        return 1;
    } catch (CArchiveException* e) {
        e->Delete();
    }
    try {
        ar.Reset();
        // The failed reader may have left entries behind; without this they would mix with those
        // of the second one.
        list.RemoveAll();
        list.Serialize(ar);
        return 1;
    } catch (CArchiveException* e) {
        e->Delete();
    } catch (CFileException* e) {
        e->Delete();
    }
    list.RemoveAll();
    // The bytes may still be someone's plan: a save must not replace them unseen.
    CRegFile::MarkUnreadable(path);
    CTRACE(CTRACE_LEVEL_FAILURE, trace);
    return 0;
}

int SaveList(LPCTSTR path, CRecordInfoArray& list, LPCTSTR trace) { return SaveObject(path, list, trace); }

int SaveRecord(LPCTSTR path, CRecordInfo& record, LPCTSTR trace) { return SaveObject(path, record, trace); }

CRecordInfo* FindPlaced(CRecordInfoArray& list, const CRecordInfo& entry)
{
    for (int i = 0; i < list.GetSize(); ++i) {
        CRecordInfo* e = list.GetAt(i);
        // An empty ID matches nothing here, or entries without one would all pass for the same.
        if (e && !entry.GetID().IsEmpty() && e->GetID() == entry.GetID()) return e;
    }
    return list.FindRecordInfo(entry.GetChannelID(), entry.GetFirstDefinition(), entry.GetStartTime());
}

CRecordInfo* Place(CRecordInfoArray& records, CRecordInfoArray& periodicals, const CRecordInfo& entry, int wasPeriodic,
                   BOOL& bAdded)
{
    bAdded = FALSE;
    const BOOL periodic = entry.IsPeriodical();
    // The stale copy leaves the other list first, or the entry would stand in both. An entry once
    // periodic and now single is taken out of periodicals and then placed in records.
    if (periodic && !wasPeriodic) {
        if (CRecordInfo* old = FindPlaced(records, entry)) records.Remove(old);
    } else if (!periodic && wasPeriodic) {
        if (CRecordInfo* old = FindPlaced(periodicals, entry)) periodicals.Remove(old);
    }
    CRecordInfoArray& target = periodic ? periodicals : records;
    if (CRecordInfo* found = FindPlaced(target, entry)) {
        *found = entry;
        return found;
    }
    auto* added = new CRecordInfo(entry);
    target.Add(added);
    bAdded = TRUE;
    return added;
}

int MergeViewPeriodicals(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo* pEdited, int interval,
                         double start)
{
    if (start == 0.0) return 0;
    // The end is fixed before a pending entry moves the start. With start 45000, interval 14 and a
    // pending entry at 45002.5 corrected by 5 minutes, the copies span 45002.5035 to 45014.
    const double end = (COleDateTime(start) + COleDateTimeSpan(static_cast<double>(interval))).m_dt;
    CRecordInfo pending;
    if (list.IsRecordPending(pending)) start = pending.GetStartTime() + pending.GetKorrekturStart() * kMinute;
    list.RemoveAllPeriodicals();
    for (int i = 0; i < periodic.GetSize(); ++i) {
        const CRecordInfo* stored = periodic.GetAt(i);
        if (!stored || !stored->IsPeriodical()) continue;
        const CRecordInfo copy(*stored);
        // Only the days of the week come from the edited entry; the rest of the template is taken
        // as stored.
        const bool edited = pEdited && pEdited->GetBouquetID() == copy.GetBouquetID() &&
                            pEdited->GetChannelID() == copy.GetChannelID() && pEdited->GetEPGID() == copy.GetEPGID();
        CRecordInfo::MergePeriodicals(copy, start, end, list, edited ? pEdited->GetDaysOfWeek() : copy.GetDaysOfWeek(),
                                      0);
    }
    return 1;
}

BOOL IsBusy(CRecordInfoArray& list, const CRecordInfo& entry)
{
    const auto busy = [](const CRecordInfo& e) { return e.IsRecordPending() || e.GetIsRecording(); };
    // The passed entry is asked first, since it need not be in the list.
    if (busy(entry)) return TRUE;
    for (int i = 0; i < list.GetSize(); ++i) {
        const CRecordInfo* e = list.GetAt(i);
        if (e && e->GetID() == entry.GetID() && busy(*e)) return TRUE;
    }
    return FALSE;
}

}  // namespace ViewPlan
