// The Fortis service list. A Fortis receiver names a service by satellite index and service index
// and tells its video and audio PID only in the full list ("frql?q=svc_list"), which is read once
// per process into CNHttpReader::m_FORTISServices.
#pragma once

#include <cstddef>
#include <string>

#include "Afx.h"

class CXMLNode;
class CSignalMutex;

class AFX_EXT_CLASS CFORTISService : public CObject {
    DECLARE_DYNAMIC(CFORTISService)

public:
    CFORTISService();
    CFORTISService(LPCTSTR pszSatIdx, LPCTSTR pszIdx, LPCTSTR pszFav, LPCTSTR pszName, LPCTSTR pszVPID,
                   LPCTSTR pszAPID);
    // The same taking the texts over (a reader's fresh texts).
    CFORTISService(CString&& satIdx, CString&& idx, CString&& fav, CString&& name, CString&& vpid, CString&& apid);
    // A reader's service: the name taken over, the other fields made where they stay from the
    // reply's values (UTF-8) of idx, fav, vpid and apid (a list of thousands is not moved field by
    // field).
    CFORTISService(const CString& satIdx, CString&& name, const char* idx, const char* fav, const char* vpid,
                   const char* apid);
    ~CFORTISService() override;

    // A service list holds thousands: they live in pooled blocks (see CItemPool).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    LPCTSTR GetAPID() const { return m_sAPID; }
    LPCTSTR GetVPID() const { return m_sVPID; }
    LPCTSTR GetSatIdx() const { return m_sSatIdx; }
    LPCTSTR GetIdx() const { return m_sIdx; }
    // Decimal text of a 32-bit mask: bit n marks membership of favourite group n.
    LPCTSTR GetFav() const { return m_sFav; }
    LPCTSTR GetName() const { return m_sName; }
    // The texts themselves, for a reader copying them (no length to find again).
    const CString& Idx() const { return m_sIdx; }
    const CString& Name() const { return m_sName; }
    const CString& SatIdx() const { return m_sSatIdx; }

protected:
    CString m_sAPID;
    CString m_sVPID;
    CString m_sSatIdx;
    CString m_sIdx;
    CString m_sFav;
    CString m_sName;
};

// Owns its services. The static members all work on the one process-wide list,
// CNHttpReader::m_FORTISServices, which clients on different threads share: they take GetLock()
// for as long as they use entries of it.
class AFX_EXT_CLASS CFORTISServiceArray : public CArray<CFORTISService*, CFORTISService*> {
    DECLARE_DYNAMIC(CFORTISServiceArray)

public:
    CFORTISServiceArray() = default;
    ~CFORTISServiceArray() override;
    CFORTISServiceArray(const CFORTISServiceArray&) = delete;
    CFORTISServiceArray& operator=(const CFORTISServiceArray&) = delete;

    // Deletes every service, then frees the storage.
    void RemoveAll();

    // Fills the empty list with the services of a service-list document. A service that lacks an
    // attribute is read with that field empty, a satellite without index with an empty one; a
    // service without index or name, which nothing can use, is left out (with a trace). Only a
    // document that cannot be read at all (not XML, no "results", a reply cut short) fails; it is
    // remembered, so NeedsReading() stays FALSE and the list is not asked for again for
    // kUnreadableRetryMs (or until ResetList). When another client filled the list meanwhile, that
    // list stays (TRUE).
    static BOOL Parse(LPCTSTR pszDocument);
    // The same from the reply's bytes (UTF-8), parsed where they stand.
    static BOOL Parse(std::string document);
    // Append the services of all transponders of one "sat" node, of one "tp" node, by the same
    // rules as Parse.
    static BOOL ParseTP(LPCTSTR pszSatIdx, CXMLNode& node);
    static BOOL ParseServices(LPCTSTR pszSatIdx, CXMLNode& node);

    // The first service whose index equals the text exactly; NULL for NULL or no match. The
    // pointer stays valid while the list is not emptied (a reset of the firmware detection does).
    static CFORTISService* FindService(LPCTSTR pszIdx);
    // The same, copied out under the list's lock: safe against a concurrent reset.
    static BOOL FindService(LPCTSTR pszIdx, CFORTISService& service);

    static BOOL IsListEmpty();
    // TRUE while the list has neither been installed since the last reset nor found unreadable
    // within the last kUnreadableRetryMs: the receiver is to be asked for it.
    static BOOL NeedsReading();
    // TRUE when the list was found unreadable and its pause has passed: it is to be asked for again.
    static BOOL RetryDue();
    // The request for the list failed (time-out, receiver away): like a list that cannot be read,
    // it is not asked for again for kUnreadableRetryMs. A list already read stays.
    static void RequestFailed();
    // How long an unreadable list is not asked for again: a large, slow reply is not fetched on
    // every call, and one cut reply does not leave the session without the list.
    static constexpr DWORD kUnreadableRetryMs = 2 * 60 * 1000;
    // The tick count (ms) the retry pause is measured with; tests set their own (NULL: the real one).
    static void SetClockForTesting(ULONGLONG (*pfnTick)());
    // TRUE when a list was installed (possibly empty) and can be used.
    static BOOL IsListRead();
    // Empties the process-wide list and forgets that it was read or found unreadable. With
    // bKeepRetryPause a retry pause still running goes on (a new detection right after a failed
    // request does not ask for the list again at once).
    static void ResetList(BOOL bKeepRetryPause = FALSE);
    // The lock of the process-wide list (re-entrant).
    static CSignalMutex& GetLock();

private:
    // Starts the retry pause unless a list was read meanwhile.
    static void MarkUnreadable();
    static BOOL ParseTP(LPCTSTR pszSatIdx, CXMLNode& node, CFORTISServiceArray& target);
    static BOOL ParseServices(LPCTSTR pszSatIdx, CXMLNode& node, CFORTISServiceArray& target);
};
