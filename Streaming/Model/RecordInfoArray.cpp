/*
 * Holds owned CRecordInfo pointers in one list and searches, corrects, prunes and archives them
 * under a re-entrant lock, so a method may hold it around calls that take it again. Searches go
 * through FindFirst and single removals through DeleteAt. The overlap checks turn an entry's
 * start, duration and minute corrections into an interval; those that compare neighbours depend on
 * start order. Slots may be empty, so loops test the pointer before using an entry.
 */
#include "RecordInfoArray.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CoreTools.h"
#include "LocalAutoMutex.h"
#include "Trace.h"

IMPLEMENT_SERIAL(CRecordInfoArray, CObject, 0)

namespace {

constexpr double kMinute = 1.0 / 1440.0;

// Start moved by the start correction, length grown by the end correction and the extra span.
COleDateTimeInterval CorrectedInterval(const CRecordInfo& e, double extra)
{
    // The length counts from the moved start. A start at 20:00, 60 minutes, corrections of -5 and
    // +10 and no extra span give 19:55 plus 70 minutes, so the interval ends at 21:05.
    return COleDateTimeInterval(COleDateTime(e.GetStartTime() + e.GetKorrekturStart() * kMinute),
                                COleDateTimeSpan(e.GetDuration() + e.GetKorrekturEnd() * kMinute + extra));
}

// Whole minutes of the overlap of two intervals, or -1 when they do not overlap.
int OverlapMinutes(const COleDateTimeInterval& a, const COleDateTimeInterval& b)
{
    COleDateTimeInterval overlap;
    // The -1 differs from 0, which callers still treat as an overlap, one shorter than a minute.
    // An overlap of 90 seconds gives 1.
    if (a.Intersect(b, overlap) != 1) return -1;
    // a valid span may hold more minutes than an int: such an overlap counts as the longest one
    const double minutes = overlap.GetDuration().GetTotalMinutes();
    return minutes >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(minutes);
}

int CompareByStart(const void* a, const void* b)
{
    const CRecordInfo* x = *static_cast<CRecordInfo* const*>(a);
    const CRecordInfo* y = *static_cast<CRecordInfo* const*>(b);
    if (!x || !y) return x ? -1 : (y ? 1 : 0);
    if (x->GetStartTime() < y->GetStartTime()) return -1;
    if (x->GetStartTime() > y->GetStartTime()) return 1;
    return 0;
}

// Reduces a date to its time of day: 45000.75 and 45001.75 both give 18 and 0. A date that cannot
// be converted gives -1 twice, which no real time does.
void HourAndMinute(double date, int& hour, int& minute)
{
    SYSTEMTIME st{};
    if (VariantTimeToSystemTime(date, &st)) {
        hour = st.wHour;
        minute = st.wMinute;
    } else {
        hour = minute = -1;
    }
}

BOOL CopyOut(const CRecordInfo* p, CRecordInfo& out)
{
    if (!p) return FALSE;
    out = *p;
    return TRUE;
}

}  // namespace

CRecordInfoArray::CRecordInfoArray() : m_ReceiverType(BoxTypeUnknown) {}

CRecordInfoArray::CRecordInfoArray(const CRecordInfoArray& src) : Base(), m_ReceiverType(BoxTypeUnknown)
{
    *this = src;
}

// The new list keeps BoxTypeUnknown, because move assignment hands over the entries but not the
// receiver type.
CRecordInfoArray::CRecordInfoArray(CRecordInfoArray&& src) : Base(), m_ReceiverType(BoxTypeUnknown)
{
    *this = std::move(src);
}

CRecordInfoArray::~CRecordInfoArray()
{
    // The entries go while the signal still exists, so a change reported during the removal has a
    // live object to set.
    RemoveAll();
    delete m_pChanged.exchange(nullptr, std::memory_order_acq_rel);
}

// Works without the list's lock. Threads racing through the first call may each build a signal,
// but the compare-exchange stores just one; on failure it puts the winner's pointer into p, so
// both sides return the same handle.
HSIGNAL CRecordInfoArray::GetChangedSignal()
{
    CSignal* p = m_pChanged.load(std::memory_order_acquire);
    if (p) return p->GetHandle();
    auto* made = new CSignal(FALSE, FALSE);
    if (m_pChanged.compare_exchange_strong(p, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return made->GetHandle();
    delete made;  // another thread made it first
    return p->GetHandle();
}

void CRecordInfoArray::OnChanged()
{
    if (CSignal* p = m_pChanged.load(std::memory_order_acquire)) p->Set();
}

CRecordInfoArray& CRecordInfoArray::operator=(const CRecordInfoArray& src)
{
    // RemoveAll below would otherwise delete the very entries that are to be copied.
    if (&src == this) return *this;
    CArrayPairLock lock(GetSyncObject(), static_cast<const ICoreSyncObject*>(src));
    RemoveAll();
    m_ReceiverType = src.m_ReceiverType;
    AppendCopies(src);
    return *this;
}

CRecordInfoArray& CRecordInfoArray::operator=(CRecordInfoArray&& src)
{
    if (&src == this) return *this;
    CArrayPairLock lock(GetSyncObject(), src.GetSyncObject());
    RemoveAll();
    Base::operator=(std::move(src));
    return *this;
}

// Needs the lock held and an index inside the list. The slot is cleared first so that RemoveAt
// never meets a pointer to a deleted entry. Later entries move down by one, so a loop that
// continues must look at index i again.
void CRecordInfoArray::DeleteAt(int i)
{
    delete m_pData[i];
    m_pData[i] = nullptr;
    RemoveAt(i, 1);
}

// Returns the list's own entry and gives back its hold on the lock. A caller that uses the pointer
// while other threads may change the list has to hold the lock around both, as UpdateElement does.
template <typename Pred> CRecordInfo* CRecordInfoArray::FindFirst(Pred pred)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    for (INT_PTR i = 0; i < m_nSize; ++i) {
        CRecordInfo* e = m_pData[i];
        if (e && pred(*e)) return e;
    }
    return nullptr;
}

void CRecordInfoArray::RemoveAll() { DeleteAll(); }

BOOL CRecordInfoArray::GetElementAt(CRecordInfo& out, int nIndex)
{
    if (nIndex < 0) AfxThrowInvalidArgException();
    CLocalAutoMutex lock(GetMutex(), 0);
    if (nIndex >= m_nSize) return FALSE;
    return CopyOut(m_pData[nIndex], out);
}

BOOL CRecordInfoArray::UpdateElement(CRecordInfo* pRecordInfo)
{
    if (!pRecordInfo) return FALSE;
    CLocalAutoMutex lock(GetMutex(), 0);
    CRecordInfo* e = FindFirst([&](const CRecordInfo& r) { return r.GetID() == pRecordInfo->GetID(); });
    if (!e) return FALSE;
    // The caller may have changed the stored entry in place and passed it here; then only the
    // signal is needed.
    if (e != pRecordInfo) *e = *pRecordInfo;
    OnChanged();
    return TRUE;
}

void CRecordInfoArray::Sort()
{
    CLocalAutoMutex lock(GetMutex(), 0);
    // Only pointers change places, so pointers to entries stay valid. Entries with equal starts
    // come out in no guaranteed order.
    if (m_nSize > 1) std::qsort(m_pData, static_cast<size_t>(m_nSize), sizeof(CRecordInfo*), CompareByStart);
    OnChanged();
}

// The copying forms copy while the lock is still held: another thread may delete the entry as
// soon as it is given back.
CRecordInfo* CRecordInfoArray::IsRecordFinished()
{
    return FindFirst([](const CRecordInfo& r) { return r.IsRecordingFinished() != FALSE; });
}

BOOL CRecordInfoArray::IsRecordFinished(CRecordInfo& out)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    return CopyOut(IsRecordFinished(), out);
}

CRecordInfo* CRecordInfoArray::IsRecording()
{
    return FindFirst([](const CRecordInfo& r) { return r.GetIsRecording() != FALSE; });
}

BOOL CRecordInfoArray::IsRecording(CRecordInfo& out)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    return CopyOut(IsRecording(), out);
}

CRecordInfo* CRecordInfoArray::IsRecordPending()
{
    return FindFirst([](const CRecordInfo& r) { return r.IsRecordPending() != FALSE; });
}

BOOL CRecordInfoArray::IsRecordPending(CRecordInfo& out)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    return CopyOut(IsRecordPending(), out);
}

CRecordInfo* CRecordInfoArray::FindRecordInfo(LPCTSTR pszChannelID, LPCTSTR pszEPGID)
{
    const CString channel(pszChannelID), epg(pszEPGID);
    return FindFirst([&](const CRecordInfo& r) { return r.GetChannelID() == channel && r.GetEPGID() == epg; });
}

BOOL CRecordInfoArray::FindRecordInfo(LPCTSTR pszChannelID, LPCTSTR pszEPGID, CRecordInfo& out)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    return CopyOut(FindRecordInfo(pszChannelID, pszEPGID), out);
}

// The day of the start does not count: a search for 18:00 also finds an entry at 18:00 on another
// date. The first definition must be equal as a double, so pass a stored value, not a recomputed
// one.
CRecordInfo* CRecordInfoArray::FindRecordInfo(LPCTSTR pszChannelID, double firstDefinition, double time)
{
    const CString channel(pszChannelID);
    int hour = 0, minute = 0;
    HourAndMinute(time, hour, minute);
    return FindFirst([&](const CRecordInfo& r) {
        if (r.GetChannelID() != channel || r.GetFirstDefinition() != firstDefinition) return false;
        int h = 0, m = 0;
        HourAndMinute(r.GetStartTime(), h, m);
        return h == hour && m == minute;
    });
}

BOOL CRecordInfoArray::FindRecordInfo(LPCTSTR pszChannelID, double firstDefinition, double time, CRecordInfo& out)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    return CopyOut(FindRecordInfo(pszChannelID, firstDefinition, time), out);
}

// Deletes only the first match, even if several entries share the ID. The argument may be the
// stored entry itself, so the loop returns at once after the deletion, and the caller must not use
// that pointer after TRUE.
BOOL CRecordInfoArray::Remove(CRecordInfo* pRecordInfo)
{
    if (!pRecordInfo) return FALSE;
    CLocalAutoMutex lock(GetMutex(), 0);
    for (int i = 0; i < m_nSize; ++i) {
        CRecordInfo* e = m_pData[i];
        if (e && (e == pRecordInfo || e->GetID() == pRecordInfo->GetID())) {
            DeleteAt(i);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CRecordInfoArray::Remove(LPCTSTR pszID)
{
    if (!pszID) return FALSE;
    CLocalAutoMutex lock(GetMutex(), 0);
    const CString id(pszID);
    for (int i = 0; i < m_nSize; ++i) {
        if (m_pData[i] && m_pData[i]->GetID() == id) {
            DeleteAt(i);
            return TRUE;
        }
    }
    return FALSE;
}

// Leaves GetID out of the comparison, so it also matches an entry with a different ID. The
// argument may be the entry that gets deleted.
BOOL CRecordInfoArray::RemoveByID(CRecordInfo* pRecordInfo)
{
    if (!pRecordInfo) return FALSE;
    CLocalAutoMutex lock(GetMutex(), 0);
    for (int i = 0; i < m_nSize; ++i) {
        const CRecordInfo* e = m_pData[i];
        if (e && e->GetBouquetID() == pRecordInfo->GetBouquetID() && e->GetChannelID() == pRecordInfo->GetChannelID() &&
            e->GetEPGID() == pRecordInfo->GetEPGID() && e->GetFirstDefinition() == pRecordInfo->GetFirstDefinition()) {
            DeleteAt(i);
            return TRUE;
        }
    }
    return FALSE;
}

void CRecordInfoArray::RemoveAllPeriodicals()
{
    CLocalAutoMutex lock(GetMutex(), 0);
    // The index advances only past entries that stay; after DeleteAt the next entry sits at the
    // same index and would be skipped.
    for (int i = 0; i < m_nSize;) {
        if (m_pData[i] && m_pData[i]->IsPeriodical()) DeleteAt(i);
        else ++i;
    }
}

void CRecordInfoArray::RemoveAllElapsed(double now, int bByStart, int bForce)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    const COleDateTime dtNow(now);
    for (int i = 0; i < m_nSize;) {
        const CRecordInfo* e = m_pData[i];
        if (!e) {
            ++i;
            continue;
        }
        const bool idle = (!e->GetIsRecording() || e->IsRecordingFinished()) && !e->GetChannelChanged() &&
                          !e->GetChannelChangeSignaled();
        // Finished or failed recordings pass even with a channel-change flag set. bForce lets the
        // busy ones pass too, but an entry must still be due to be deleted.
        const bool considered = bForce || idle || e->IsRecordingFailed() || e->IsRecordingFinished();
        bool due = false;
        if (considered) {
            if (bByStart == 1) {
                const COleDateTime t = e->GetInterval().GetStart() - COleDateTimeSpan(e->GetKorrekturStart() * kMinute);
                due = t < dtNow || t == dtNow;
            } else {
                // A start at 20:00, 60 minutes and an end correction of 10 make the entry due from
                // 21:10 on. The start correction plays no part, and any bByStart other than 1
                // leads here.
                due = now >= e->GetStartTime() + e->GetDuration() + e->GetKorrekturEnd() * kMinute;
            }
        }
        if (due) DeleteAt(i);
        else ++i;
    }
}

void CRecordInfoArray::ResetRecodingInformations()
{
    CLocalAutoMutex lock(GetMutex(), 0);
    for (INT_PTR i = 0; i < m_nSize; ++i)
        if (m_pData[i]) m_pData[i]->ResetRecodingInformations();
    OnChanged();
}

// Compares each entry only with the last one kept. With starts in order and no start corrections,
// an entry from 20:00 to 22:00 that overlaps one at 21:30 also overlaps one at 20:30 between them,
// and that pair is reported first. Repeats passed on the way are deleted even when the result is
// FALSE; those behind a reported pair remain.
BOOL CRecordInfoArray::FindIntersection(CRecordInfo& first, CRecordInfo& second, double tolerance)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    if (m_nSize == 0) return FALSE;
    const CRecordInfo* prev = nullptr;
    COleDateTimeInterval prevInterval;
    for (int i = 0; i < m_nSize;) {
        const CRecordInfo* e = m_pData[i];
        if (!e) {
            ++i;
            continue;
        }
        if (prev && e->GetBouquetID() == prev->GetBouquetID() && e->GetChannelID() == prev->GetChannelID() &&
            e->GetEPGID() == prev->GetEPGID() && e->GetStartTime() == prev->GetStartTime() &&
            e->GetDuration() == prev->GetDuration()) {
            // Only the later repeat is deleted, so prev stays valid for the next comparison.
            DeleteAt(i);
            continue;
        }
        // The tolerance lengthens the end: with 10 minutes, an entry ending at 21:00 overlaps one
        // starting at 21:05.
        const COleDateTimeInterval interval = CorrectedInterval(*e, tolerance);
        if (prev && prevInterval.Intersect(interval) == 1) {
            first = *prev;
            second = *e;
            return TRUE;
        }
        prev = e;
        prevInterval = interval;
        ++i;
    }
    return FALSE;
}

BOOL CRecordInfoArray::FindIntersection(const CRecordInfo& candidate, CRecordInfo& first, CRecordInfo& second,
                                        double tolerance)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    const CString id = candidate.GetID();
    std::vector<const CRecordInfo*> own;
    for (INT_PTR i = 0; i < m_nSize; ++i)
        if (m_pData[i] && m_pData[i]->GetID() == id) own.push_back(m_pData[i]);
    if (own.empty()) own.push_back(&candidate);
    auto repeats = [](const CRecordInfo& a, const CRecordInfo& b) {
        return a.GetBouquetID() == b.GetBouquetID() && a.GetChannelID() == b.GetChannelID() &&
               a.GetEPGID() == b.GetEPGID() && a.GetStartTime() == b.GetStartTime() &&
               a.GetDuration() == b.GetDuration();
    };
    const CRecordInfo* others[2] = {nullptr, nullptr};
    const CRecordInfo* ownHit = nullptr;
    int found = 0;
    for (INT_PTR i = 0; i < m_nSize && found < 2; ++i) {
        const CRecordInfo* e = m_pData[i];
        if (!e || e->GetID() == id) continue;
        if (std::any_of(own.begin(), own.end(), [&](const CRecordInfo* mine) { return repeats(*mine, *e); })) continue;
        const COleDateTimeInterval interval = CorrectedInterval(*e, tolerance);
        for (const CRecordInfo* mine : own) {
            if (CorrectedInterval(*mine, tolerance).Intersect(interval) != 1) continue;
            // Set at the first hit only, so it is the own entry that overlaps others[0].
            if (!ownHit) ownHit = mine;
            others[found++] = e;
            // Without this, one entry overlapping two own entries would fill both places in
            // others.
            break;
        }
    }
    if (found == 0) return FALSE;
    first = *others[0];
    second = found > 1 ? *others[1] : *ownHit;
    return TRUE;
}

// First cuts the first entry with the ID against its successor, then cuts the predecessor of the
// last such entry that has one. The result speaks for the second step alone: TRUE when that
// predecessor exists, overlapping or not, and FALSE for an entry at the head of the plan even if
// the first step changed it.
BOOL CRecordInfoArray::CorrectDuration(CRecordInfo* pRecordInfo, double span)
{
    if (!pRecordInfo) return FALSE;
    CLocalAutoMutex lock(GetMutex(), 0);
    Sort();
    // Built once, before either correction changes anything.
    const COleDateTimeInterval entry = CorrectedInterval(*pRecordInfo, span);
    const CString id = pRecordInfo->GetID();

    for (int i = 0; i + 1 < m_nSize; ++i) {
        CRecordInfo* e = m_pData[i];
        if (!e || e->GetID() != id) continue;
        const CRecordInfo* next = m_pData[i + 1];
        if (next) {
            const int minutes = OverlapMinutes(CorrectedInterval(*next, span), entry);
            if (minutes >= 0) {
                CCoreTools::Dump(next);
                // Replaces the old correction. An uncorrected entry from 20:00 to 21:00, followed
                // by one from 20:50 to 22:00, overlaps by 10 minutes at span 0, gets -10 and ends
                // at 20:50.
                e->SetKorrekturEnd(-minutes);
            }
            // Sort also raises the change signal, which covers the new correction.
            Sort();
        }
        break;
    }

    for (int j = static_cast<int>(m_nSize) - 1; j >= 1; --j) {
        const CRecordInfo* e = m_pData[j];
        CRecordInfo* prev = m_pData[j - 1];
        if (!e || e->GetID() != id || !prev) continue;
        const int minutes = OverlapMinutes(CorrectedInterval(*prev, span), entry);
        if (minutes >= 0) {
            CCoreTools::Dump(prev);
            prev->SetKorrekturEnd(-minutes);
        }
        Sort();
        return TRUE;
    }
    return FALSE;
}

// Loading appends to what the list already holds and, if it fails midway, leaves the entries read
// so far; LoadList therefore empties the list before and after a failed try.
void CRecordInfoArray::Serialize(CArchive& ar)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    if (ar.IsStoring()) {
        // Empty slots are left out, so the count is that of the entries written. So is an entry
        // with a length but no channel: nothing can record it, and its reader would refuse it and
        // the whole plan with it.
        const auto storable = [](const CRecordInfo* e) {
            return e && !(e->GetChannelID().IsEmpty() && e->GetDuration() != 0.0);
        };
        // The count precedes the entries, so it must come from the same test as the writing loop,
        // or the reader would stop early or run past the last entry. Three slots, one empty and
        // one with a length but no channel, give 1.
        int count = 0;
        for (INT_PTR i = 0; i < m_nSize; ++i) {
            if (storable(m_pData[i])) ++count;
            else if (m_pData[i])
                CTRACE(CTRACE_LEVEL_FAILURE, u"CRecordInfoArray::Serialize: \"%s\" has no channel, not stored...",
                       m_pData[i]->GetTitel().GetString());
        }
        ar << LIST_VERSION << static_cast<int>(m_ReceiverType) << count;
        for (INT_PTR i = 0; i < m_nSize; ++i)
            if (storable(m_pData[i])) m_pData[i]->Serialize(ar);
        return;
    }

    int version = 0, type = 0, count = 0;
    ar >> version >> type >> count;
    m_ReceiverType = static_cast<_ReceiverType>(type);
    const INT_PTR firstLoaded = m_nSize;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<CRecordInfo> e(new CRecordInfo);
        try {
            e->Serialize(ar);
        } catch (CArchiveException*) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CRecordInfoArray::Serialize: Serialization failed...");
            throw;
        }
        // Equal entries an older writer stored without IDs derive equal ones: the repeat gets
        // one derived from its place among them, the same at every load.
        if (CRecordInfo::IsNameBasedID(e->m_sID)) {
            const CString derived = e->m_sID;
            // Each try adds a number to the first ID, not to the previous try. Of three equal
            // entries the first keeps the ID, the second uses the seed ending in #1, and the third
            // finds both taken and uses #2. Only entries of this load are compared.
            for (int repeat = 1;; ++repeat) {
                bool taken = false;
                for (INT_PTR j = firstLoaded; j < m_nSize && !taken; ++j)
                    taken = m_pData[j] && m_pData[j]->m_sID == e->m_sID;
                if (!taken) break;
                std::string seed(reinterpret_cast<const char*>(derived.GetString()),
                                 static_cast<size_t>(derived.GetLength()) * sizeof(TCHAR));
                seed += '#' + std::to_string(repeat);
                e->m_sID = CRecordInfo::NameBasedID(seed);
            }
        }
        // The unique_ptr lets go only after Add has returned, so an exception in Add still frees
        // the entry.
        Add(e.get());
        e.release();
    }
}

void CRecordInfoArray::SerializeOld(CArchive& ar)
{
    (void)ar;
    // Raised before anything is read; LoadList catches it, rewinds and calls Serialize.
    AfxThrowArchiveException(CArchiveException::badSchema, u"CRecordInfoArray::SerializeOld: Format canceled ... ...");
}
