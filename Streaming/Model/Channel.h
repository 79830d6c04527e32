// A channel of a bouquet as the receiver reports it: its service reference, names, EPG events and
// at most one sub-channel. Ids that carry a stream URL (they contain HTTP) are stream-URL channels.
#pragma once

#include <atomic>

#include "EPGArray.h"
#include "PIconImageCache.h"

class AFX_EXT_CLASS CChannel : public CDragDropObject {
    DECLARE_SERIAL(CChannel)

public:
    // The service reference of a bouquet's comment or separator entry.
    static constexpr LPCTSTR COMMENTID = _T("0:0:0:0:0:0:0:");
    static constexpr int MIN_EPG_COUNT = 80;
    // The process-wide logo cache: the default folder and ".png".
    static CPIconImageCache m_PIconCache;
    static CPIconImageCache& GetPIconImageCache() { return m_PIconCache; }

    CChannel();
    // Texts are stored trimmed; a null text leaves the field empty. The last argument is unused.
    CChannel(LPCTSTR pszBouquetID, LPCTSTR pszID, LPCTSTR pszName, LPCTSTR pszSatIdx, const COleDateTime& lastSelected,
             int bMarked, int bComment, int nUnused);
    // The same taking the id and the name over instead of copying them (a reader's fresh texts).
    CChannel(const CString& bouquetID, CString&& id, CString&& name, LPCTSTR pszSatIdx,
             const COleDateTime& lastSelected, int bMarked, int bComment);
    // The same copying the texts of an entry of another list (a service of the Fortis list).
    CChannel(const CString& bouquetID, const CString& id, const CString& name, const CString& satIdx,
             const COleDateTime& lastSelected, int bMarked, int bComment);
    // Deep: the sub-channel and the EPG events are copied.
    CChannel(const CChannel& src);
    CChannel& operator=(const CChannel& src);
    // Hands the sub-channel and the EPG events over; the source's EPG refresh date becomes invalid.
    CChannel(CChannel&& src);
    CChannel& operator=(CChannel&& src);
    ~CChannel() override;

    // A reply makes them by the thousand: they live in pooled blocks (see CItemPool).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    // Id and bouquet id alone, case-sensitive.
    BOOL operator==(const CChannel& other) const;
    BOOL operator!=(const CChannel& other) const { return !(*this == other); }

    LPCTSTR GetID() const { return m_ID; }
    void SetID(LPCTSTR pszID);
    void SetID(CString&& id);
    LPCTSTR GetName() const { return m_Name; }
    void SetName(LPCTSTR pszName);
    void SetName(CString&& name);
    LPCTSTR GetBouquetID() const { return m_BouquetID; }
    void SetBouquetID(LPCTSTR pszBouquetID);
    void SetBouquetID(CString&& bouquetID);
    LPCTSTR GetSatIdx() const { return m_SatIdx; }
    void SetSatIdx(LPCTSTR pszSatIdx);
    void SetSatIdx(CString&& satIdx);

    double GetLastEPGRefresh() const { return m_LastEPGRefresh.m_dt; }
    void SetLastEPGRefresh(double dRefresh);

    // TRUE when the channel has a valid last-selected date, which goes to `lastSelected`.
    BOOL IsAlreadySelected(COleDateTime& lastSelected) const;
    void SetLastSelected(const COleDateTime& lastSelected) { m_LastSelected = lastSelected; }

    void SetComent(int bComment) { m_bComment = bComment; }
    int IsComment() const { return m_bComment; }
    void SetMarked(int bMarked) { m_bMarked = bMarked; }
    int IsMarked() const { return m_bMarked; }

    // Made on first use and kept for the channel's life (the pointer stays valid).
    CEPGArray* GetEPGArray();
    int GetEPGCount() const;
    void ClearEPGArray();

    // Keeps a copy of the argument (the caller keeps its object); NULL removes the sub-channel.
    void SetSubChannel(const CChannel* pSubChannel);
    CChannel* GetSubChannel() const { return m_pSubChannel; }
    BOOL HasSubChannel() const { return m_pSubChannel != nullptr; }

    BOOL IsValid() const { return !m_ID.IsEmpty(); }
    void SetInvalid() { m_ID.Empty(); }
    BOOL IsComplete() const { return !m_ID.IsEmpty() && !m_Name.IsEmpty() && !m_BouquetID.IsEmpty(); }

    BOOL IsICAM() const { return IsICAM(m_ID); }
    static BOOL IsICAM(LPCTSTR pszID);
    // The text contains COMMENTID.
    static BOOL IsComment(const CString& strID);
    // The upper-cased name contains " HD".
    static BOOL IsChannnelNameHD(LPCTSTR pszName);
    // Splits a stream-URL id at its first HTTP into reference and URL. Without HTTP: FALSE, the
    // whole id as reference and " - " as URL.
    static BOOL SplittICAMId(const CString& strID, CString& strReference, CString& strURL);
    // The id from its first HTTP on; empty when there is none.
    static CString GetICamID(const CString& strID);
    CString GetICamID() const { return GetICamID(m_ID); }

    // Name, id and bouquet id; loaded texts are trimmed.
    void Serialize(CArchive& ar) override;

protected:
    COleDateTime m_LastSelected;
    COleDateTime m_LastEPGRefresh;
    CString m_BouquetID;
    CString m_Name;
    CString m_ID;
    CString m_SatIdx;
    int m_bComment;
    int m_bMarked;
    // Most channels of a list never get a guide: theirs is made when it is first asked for.
    std::atomic<CEPGArray*> m_pEPGArray{nullptr};
    CChannel* m_pSubChannel;
};
