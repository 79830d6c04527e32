// One programme-guide event of a channel: the receiver's event id, start, duration, title, details
// and a mark (set on the running event by CEPGArray::RemoveAllElapsed).
#pragma once

#include "Afx.h"
#include "DragDropObject.h"
#include "OleDateTimeExt.h"

class AFX_EXT_CLASS CEPG : public CDragDropObject {
    DECLARE_SERIAL(CEPG)

public:
    CEPG();
    // Texts are stored trimmed; a null text leaves the field empty. The duration is in days.
    CEPG(LPCTSTR pszID, double dStart, double dDuration, LPCTSTR pszTitle, LPCTSTR pszDetails);
    // The same taking the texts over instead of copying them (a reader's fresh texts).
    CEPG(CString&& id, double dStart, double dDuration, CString&& title, CString&& details);
    CEPG(const CEPG& src);
    CEPG& operator=(const CEPG& src);
    // Takes the texts as they stand; the source keeps them but its start and duration become null.
    CEPG(CEPG&& src);
    CEPG& operator=(CEPG&& src);
    ~CEPG() override;

    // A reply makes them by the thousand: they live in pooled blocks (see CItemPool).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    LPCTSTR GetID() const { return m_ID; }
    void SetID(LPCTSTR pszID);
    void SetID(CString&& id);
    LPCTSTR GetTitle() const { return m_Title; }
    void SetTitle(LPCTSTR pszTitle);
    void SetTitle(CString&& title);
    LPCTSTR GetDetails() const { return m_Details; }
    void SetDetails(LPCTSTR pszDetails);
    void SetDetails(CString&& details);

    // The start's value; its status is left as it is.
    double GetTime() const { return m_Start.m_dt; }
    void SetTime(double dStart) { m_Start.m_dt = dStart; }
    // Days; setting makes a new valid span.
    double GetDuration() const { return m_Duration.m_span; }
    void SetDuration(double dDuration);

    BOOL IsMarked() const { return m_bMarked; }
    void SetMarked(BOOL bMarked) { m_bMarked = bMarked; }

    COleDateTimeInterval GetTimeinterval() const { return COleDateTimeInterval(m_Start, m_Duration); }

    // The id alone is the identity of an event.
    BOOL operator==(const CEPG& other) const;
    BOOL operator!=(const CEPG& other) const { return !(*this == other); }

    // Duration, start, id, title, details, mark; texts are not trimmed on load.
    void Serialize(CArchive& ar) override;

protected:
    friend class CEPGArray;

    BOOL m_bMarked;
    COleDateTimeSpanExt m_Duration;
    COleDateTimeExt m_Start;
    CString m_ID;
    CString m_Title;
    CString m_Details;
};
