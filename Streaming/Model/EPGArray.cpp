/*
 * Keeps a guide's events as an owned list and cuts it down by time. Dates are local and counted in
 * days, and each bulk removal goes through DeleteWhere, which takes a test and closes the gaps in
 * one pass. CleanUp sorts first because its search for a hole compares neighbours; GetCurrentEPG
 * does not sort and relies on the order it finds. Methods that change or search the list take its
 * lock, also when one calls another.
 */
#include "EPGArray.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "CoreTools.h"

IMPLEMENT_DYNAMIC(CEPGArray, CObject)

CEPGArray::CEPGArray() : m_bIsLoadable(TRUE) {}

CEPGArray::CEPGArray(const CEPGArray& src) : CSyncArray(), m_bIsLoadable(TRUE)
{
    *this = src;
}

CEPGArray::CEPGArray(CEPGArray&& src) : CSyncArray(), m_bIsLoadable(TRUE)
{
    *this = std::move(src);
}

CEPGArray::~CEPGArray() { DeleteAllDestroying(); }

CEPGArray& CEPGArray::operator=(const CEPGArray& src)
{
    if (&src == this) return *this;
    CArrayPairLock lock(GetSyncObject(), static_cast<const ICoreSyncObject*>(src));
    RemoveAll();
    m_bIsLoadable = src.m_bIsLoadable;
    AppendCopies(src);
    return *this;
}

CEPGArray& CEPGArray::operator=(CEPGArray&& src)
{
    if (&src == this) return *this;
    CArrayPairLock lock(GetSyncObject(), src.GetSyncObject());
    RemoveAll();
    m_bIsLoadable = src.m_bIsLoadable;
    CSyncArray::operator=(std::move(src));
    return *this;
}

void CEPGArray::RemoveAll() { DeleteAll(); }

int CEPGArray::Compare(const void* p1, const void* p2)
{
    const CEPG* a = *static_cast<CEPG* const*>(p1);
    const CEPG* b = *static_cast<CEPG* const*>(p2);
    // An empty a gives 1 and an empty b gives -1, so empty entries sort last; two empty ones are
    // equal.
    if (!a || !b) return (a ? -1 : 0) + (b ? 1 : 0);
    // Before 30 December 1899 the fraction of a raw date still counts forward, so -1.75 is later
    // than -1.25. The conversion makes them -0.25 and -0.75, which compare correctly.
    const double sa = COleDateTime::DoubleFromDate(a->GetTime());
    const double sb = COleDateTime::DoubleFromDate(b->GetTime());
    return sa < sb ? -1 : (sa > sb ? 1 : 0);
}

void CEPGArray::Sort()
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    const int n = GetSize();
    if (n > 1) std::qsort(GetData(), static_cast<size_t>(n), sizeof(CEPG*), Compare);
}

namespace {
// A local date as seconds since the epoch, through the time-zone database.
bool LocalToEpochSeconds(double dLocal, long long& seconds)
{
    SYSTEMTIME st;
    if (!COleDateTime(dLocal).GetAsSystemTime(st)) return false;
    std::tm t{};
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
    // Lets mktime work out whether summer time applies; 0 would put summer dates an hour off.
    t.tm_isdst = -1;
    const std::time_t r = std::mktime(&t);
    if (r == static_cast<std::time_t>(-1)) return false;
    seconds = static_cast<long long>(r);
    return true;
}

// Whether the next event starts later than the current one ends (to the second). The guide's
// dates are local: the hour the clock skips when summer time begins looks like a hole in local
// time but is none, so a hole must show in real time too.
bool IsHole(double dStart, double dDuration, double dNext)
{
    if (CCoreTools::DateCompareInSeconds(dNext, dStart + dDuration) <= 0) return false;
    long long start = 0, next = 0;
    // If a date cannot be converted, the local comparison above decides, and it has already found
    // a hole.
    if (!LocalToEpochSeconds(dStart, start) || !LocalToEpochSeconds(dNext, next)) return true;
    // When the clock skips from 02:00 to 03:00, an event at 01:00 lasting 1/24 day and a next one
    // at 03:00 are 3600 seconds apart, exactly the duration, so there is no hole. Rounding removes
    // the fraction error of the day value.
    return next > start + std::llround(dDuration * 86400.0);
}
}  // namespace

void CEPGArray::CleanUp(int nDays)
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    Sort();
    if (GetSize() < 2) return;
    const CEPG* pFirst = GetAt(0);
    if (!pFirst) return;
    const COleDateTime limit = COleDateTime(pFirst->GetTime()) + COleDateTimeSpan(static_cast<double>(nDays));
    for (int i = 0; i < GetSize() - 1; ++i) {
        const CEPG* pCurrent = GetAt(i);
        const CEPG* pNext = GetAt(i + 1);
        // Sort puts empty entries last, so no events follow the first one.
        if (!pCurrent || !pNext) return;
        const double dNext = pNext->GetTime();
        if (IsHole(pCurrent->GetTime(), pCurrent->GetDuration(), dNext) ||
            CCoreTools::DateCompareInSeconds(dNext, limit) > 0) {
            // The list is sorted, so this removes the whole rest. The loop must end here, because
            // pNext is deleted.
            RemoveSince(dNext);
            return;
        }
    }
}

CEPG* CEPGArray::GetCurrentEPG(double dDate)
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    const COleDateTime date(dDate);
    for (int i = 0; i < GetSize(); ++i) {
        CEPG* pEPG = GetAt(i);
        if (!pEPG) continue;
        // An end equal to the date still counts: an event from 20:00 to 21:30 is returned for
        // 21:30, and a later one only after that.
        if (!(COleDateTime(pEPG->GetTime() + pEPG->GetDuration()) < date)) return pEPG;
    }
    return nullptr;
}

void CEPGArray::Remove(CEPG* pEPG)
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    for (int i = 0; i < GetSize(); ++i) {
        // Compares addresses, not ids, so an equal copy is no match and a pointer that is not in
        // the list is not deleted.
        if (GetAt(i) == pEPG) {
            RemoveAt(i, 1);
            delete pEPG;
            return;
        }
    }
}

namespace {
// Deletes the events the test picks in one pass and closes the gaps once, keeping the order of
// the others: removing them one by one would move the tail for each (quadratic on a long guide).
template <class PICK> BOOL DeleteWhere(CEPGArray& list, PICK pick)
{
    CLocalAutoMutex lock(list.GetSyncObject(), 0);
    const int n = list.GetSize();
    CEPG** p = list.GetData();
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] && pick(p[i])) {
            delete p[i];
            p[i] = nullptr;
            continue;
        }
        // Survivors, including empty entries, move forward. If B goes from A, B, C, the array
        // reads A, C, C with kept at 2, and the RemoveAt below drops the last slot without
        // deleting C.
        p[kept++] = p[i];
    }
    if (kept == n) return FALSE;
    list.RemoveAt(kept, n - kept);
    return TRUE;
}
}  // namespace

void CEPGArray::RemoveSince(double dDate)
{
    DeleteWhere(*this, [dDate](const CEPG* pEPG) { return CCoreTools::DateCompareInSeconds(pEPG->GetTime(), dDate) >= 0; });
}

BOOL CEPGArray::RemoveAllAfterDate(double dDate, BOOL bUseEnd)
{
    // An event exactly at the date stays, whereas RemoveSince deletes one that starts then.
    return DeleteWhere(*this, [dDate, bUseEnd](const CEPG* pEPG) {
        const double t = bUseEnd ? pEPG->GetTime() + pEPG->GetDuration() : pEPG->GetTime();
        return CCoreTools::DateCompareInSeconds(t, dDate) > 0;
    });
}

BOOL CEPGArray::RemoveAllElapsed(double dNow, BOOL bUseEnd, int bMarkRunning)
{
    const COleDateTime now(dNow);
    return DeleteWhere(*this, [&now, bUseEnd, bMarkRunning](CEPG* pEPG) {
        const double t = bUseEnd ? pEPG->GetTime() + pEPG->GetDuration() : pEPG->GetTime();
        if (now > COleDateTime(t)) return true;
        // The test also sets the mark on each event it keeps. Without bUseEnd, events that have
        // begun are already deleted above, so none gets marked. With it, an event from 20:00 to
        // 21:30 is marked at 21:00 but not at exactly 20:00.
        pEPG->SetMarked(bMarkRunning == 1 && now > COleDateTime(pEPG->GetTime()) ? TRUE : FALSE);
        return false;
    });
}

void CEPGArray::FindOtherAiringDates(double dStart, LPCTSTR pszTitle, LPCTSTR pszDetails, COleDateTimeArray& arDates)
{
    if (!pszTitle || !*pszTitle || !pszDetails || !*pszDetails) return;
    CLocalAutoMutex lock(GetSyncObject(), 0);
    const COleDateTime start(dStart);
    for (int i = 0; i < GetSize(); ++i) {
        const CEPG* pEPG = GetAt(i);
        if (!pEPG) continue;
        // Both texts must match exactly, including case. Matches are appended, so dates already in
        // arDates stay.
        if (pEPG->m_Start != start && pEPG->m_Title.Compare(pszTitle) == 0 && pEPG->m_Details.Compare(pszDetails) == 0)
            arDates.Add(pEPG->m_Start);
    }
}

BOOL CEPGArray::operator==(const CEPGArray& other) const
{
    if (&other == this) return TRUE;
    CArrayPairLock lock(static_cast<const ICoreSyncObject*>(*this), static_cast<const ICoreSyncObject*>(other));
    const int n = GetSize();
    if (n != other.GetSize()) return FALSE;
    for (int i = 0; i < n; ++i) {
        const CEPG* a = GetAt(i);
        const CEPG* b = other.GetAt(i);
        // Covers two empty slots as well; one empty slot against an event makes the lists differ.
        if (a == b) continue;
        if (!a || !b || *a != *b) return FALSE;
    }
    return TRUE;
}
