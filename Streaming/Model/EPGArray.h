// The programme guide of one channel: a locked list that owns its events, with the operations
// that keep the guide usable (sorting, cutting at the first gap, dropping what is over).
#pragma once

#include "EPG.h"
#include "SyncArray.h"

class AFX_EXT_CLASS CEPGArray : public CSyncArray<CEPG*, CEPG*> {
    DECLARE_DYNAMIC(CEPGArray)

public:
    CEPGArray();
    CEPGArray(const CEPGArray& src);
    CEPGArray(CEPGArray&& src);
    ~CEPGArray() override;

    // Deep copy: the own events are deleted, the source's copied (both locks, in CArrayPairLock's order).
    CEPGArray& operator=(const CEPGArray& src);
    // Hands the source's events over; the source is left empty.
    CEPGArray& operator=(CEPGArray&& src);

    // Deletes every event.
    void RemoveAll() override;

    // Ascending by start; equal starts keep no defined order.
    void Sort();
    // Sorts, then cuts the guide at the first gap between one event's end and the next start and
    // at the first event starting more than nDays after the first one (both to the second).
    void CleanUp(int nDays);
    // The first event whose end is not before the date: on a sorted list the one running then or,
    // in a gap, the next one. NULL when none.
    CEPG* GetCurrentEPG(double dDate);

    // Deletes the entry holding exactly this event.
    void Remove(CEPG* pEPG);
    // Deletes every event starting at or after the date (to the second).
    void RemoveSince(double dDate);
    // Deletes every event whose start (or end, with bUseEnd) lies after the date, to the second.
    BOOL RemoveAllAfterDate(double dDate, BOOL bUseEnd);
    // Deletes what is over at dNow; with bMarkRunning 1 the event running at dNow is marked and
    // later ones unmarked, with any other value every remaining event is unmarked.
    BOOL RemoveAllElapsed(double dNow, BOOL bUseEnd, int bMarkRunning);
    // Adds the starts of the other airings (same title and details, another start) to arDates.
    void FindOtherAiringDates(double dStart, LPCTSTR pszTitle, LPCTSTR pszDetails, COleDateTimeArray& arDates);

    // Same count and the same event ids in the same order.
    BOOL operator==(const CEPGArray& other) const;
    BOOL operator!=(const CEPGArray& other) const { return !(*this == other); }

    BOOL IsLoadable() const { return m_bIsLoadable; }
    void SetIsLoadable(BOOL bIsLoadable) { m_bIsLoadable = bIsLoadable; }

protected:
    // qsort order of two entries by start; empty entries go last.
    static int Compare(const void* p1, const void* p2);

    BOOL m_bIsLoadable;
};
