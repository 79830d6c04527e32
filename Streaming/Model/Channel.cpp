/*
 * Implements a channel with two owned parts: a guide made on demand and an optional sub-channel.
 * The guide pointer is atomic because several threads may ask for it first; the plain fields are
 * not synchronised here. Copying duplicates both parts and moving hands their contents over, and
 * either assignment deletes the old sub-channel last because the source may be that object.
 * Constructors and setters trim the texts, ids are classified by the marker texts found in them,
 * and channels made with new come from one shared pool.
 */
#include "Channel.h"

#include "CoreTools.h"
#include "ItemPool.h"
#include "TrimmedText.h"

#include <memory>

IMPLEMENT_SERIAL(CChannel, CDragDropObject, 0)

namespace {
// Being constinit, the pool is initialised before any dynamic initialisation runs, so a static
// object elsewhere may already create channels.
constinit CItemPool g_pool(sizeof(CChannel));
}  // namespace

// The size is passed on because a class derived from CChannel inherits these operators and may ask
// for more than sizeof(CChannel).
void* CChannel::operator new(std::size_t size) { return g_pool.Allocate(size); }
void CChannel::operator delete(void* p, std::size_t size) noexcept { g_pool.Free(p, size); }

CPIconImageCache CChannel::m_PIconCache(nullptr, _T(".png"));

namespace {
// The invalid status is what marks a channel as never selected; IsAlreadySelected tests the
// status, not the date value.
COleDateTime NeverSelected()
{
    COleDateTime date(0.0);
    date.SetStatus(COleDateTime::invalid);
    return date;
}
}  // namespace

CChannel::CChannel()
    : m_LastSelected(NeverSelected()), m_LastEPGRefresh(0.0), m_bComment(0), m_bMarked(0), m_pSubChannel(nullptr)
{
}

CChannel::CChannel(LPCTSTR pszBouquetID, LPCTSTR pszID, LPCTSTR pszName, LPCTSTR pszSatIdx,
                   const COleDateTime& lastSelected, int bMarked, int bComment, int /*nUnused*/)
    : m_LastSelected(lastSelected), m_LastEPGRefresh(0.0), m_bComment(bComment), m_bMarked(bMarked),
      m_pSubChannel(nullptr)
{
    TrimmedText::Set(m_BouquetID, pszBouquetID);
    TrimmedText::Set(m_ID, pszID);
    TrimmedText::Set(m_Name, pszName);
    TrimmedText::Set(m_SatIdx, pszSatIdx);
}

// The id and name are moved into the members first and trimmed there, so the caller's two strings
// must not be relied on afterwards.
CChannel::CChannel(const CString& bouquetID, CString&& id, CString&& name, LPCTSTR pszSatIdx,
                   const COleDateTime& lastSelected, int bMarked, int bComment)
    : m_LastSelected(lastSelected), m_LastEPGRefresh(0.0), m_BouquetID(bouquetID), m_Name(std::move(name)),
      m_ID(std::move(id)), m_bComment(bComment), m_bMarked(bMarked), m_pSubChannel(nullptr)
{
    TrimmedText::Trim(m_BouquetID);
    TrimmedText::Trim(m_ID);
    TrimmedText::Trim(m_Name);
    TrimmedText::Set(m_SatIdx, pszSatIdx);
}

CChannel::CChannel(const CString& bouquetID, const CString& id, const CString& name, const CString& satIdx,
                   const COleDateTime& lastSelected, int bMarked, int bComment)
    : m_LastSelected(lastSelected), m_LastEPGRefresh(0.0), m_BouquetID(bouquetID), m_Name(name), m_ID(id),
      m_SatIdx(satIdx), m_bComment(bComment), m_bMarked(bMarked), m_pSubChannel(nullptr)
{
    TrimmedText::Trim(m_BouquetID);
    TrimmedText::Trim(m_ID);
    TrimmedText::Trim(m_Name);
    TrimmedText::Trim(m_SatIdx);
}

// The delegated constructor leaves both owned pointers null, which the assignment needs because it
// reads and replaces them.
CChannel::CChannel(const CChannel& src) : CChannel()
{
    *this = src;
}

CChannel& CChannel::operator=(const CChannel& src)
{
    if (&src == this) return *this;
    // The new sub-channel is built before the old one goes: the source may be that very sub-channel.
    CChannel* pSub = src.m_pSubChannel ? new CChannel(*src.m_pSubChannel) : nullptr;
    try {
        // No guide on either side needs no guide made.
        if (CEPGArray* pSource = src.m_pEPGArray.load(std::memory_order_acquire)) *GetEPGArray() = *pSource;
        else if (CEPGArray* pOwn = m_pEPGArray.load(std::memory_order_acquire)) *pOwn = CEPGArray();
    } catch (...) {
        // No channel owns the new sub-channel yet, so a failed guide copy has to delete it here.
        // The old sub-channel and the texts are still untouched at this point.
        delete pSub;
        throw;
    }
    m_LastSelected = src.m_LastSelected;
    m_LastEPGRefresh = src.m_LastEPGRefresh;
    m_BouquetID = src.m_BouquetID;
    m_Name = src.m_Name;
    m_ID = src.m_ID;
    m_SatIdx = src.m_SatIdx;
    m_bComment = src.m_bComment;
    m_bMarked = src.m_bMarked;
    std::swap(m_pSubChannel, pSub);
    // After the swap pSub holds the old sub-channel. Nothing reads src any more, so it may be
    // destroyed even if src was that object.
    delete pSub;
    return *this;
}

CChannel::CChannel(CChannel&& src) : CChannel()
{
    *this = std::move(src);
}

CChannel& CChannel::operator=(CChannel&& src)
{
    if (&src == this) return *this;
    // These fields are copied, not moved, so the source keeps its id, names and flags and can
    // still be identified afterwards.
    m_LastSelected = src.m_LastSelected;
    m_LastEPGRefresh = src.m_LastEPGRefresh;
    m_BouquetID = src.m_BouquetID;
    m_Name = src.m_Name;
    m_ID = src.m_ID;
    m_SatIdx = src.m_SatIdx;
    m_bComment = src.m_bComment;
    m_bMarked = src.m_bMarked;
    // The source loses its guide below, so its refresh date must no longer count. The date was
    // copied above first, which keeps this channel's own status as the source had it.
    src.m_LastEPGRefresh.SetStatus(COleDateTime::invalid);
    if (CEPGArray* pSource = src.m_pEPGArray.load(std::memory_order_acquire)) *GetEPGArray() = std::move(*pSource);
    else if (CEPGArray* pOwn = m_pEPGArray.load(std::memory_order_acquire)) *pOwn = CEPGArray();
    // The old sub-channel goes last: the source may be that very sub-channel.
    CChannel* pOld = m_pSubChannel;
    m_pSubChannel = src.m_pSubChannel;
    // If src is the old sub-channel, deleting it below runs its destructor; with this pointer
    // cleared, that destructor cannot delete the sub-channel just taken over.
    src.m_pSubChannel = nullptr;
    delete pOld;
    return *this;
}

CChannel::~CChannel()
{
    // Sub-channels can nest: deleting one runs this destructor again for the sub-channel it owns,
    // and a null pointer ends the chain.
    delete m_pSubChannel;
    m_pSubChannel = nullptr;
    delete m_pEPGArray.load(std::memory_order_acquire);
}

CEPGArray* CChannel::GetEPGArray()
{
    CEPGArray* pGuide = m_pEPGArray.load(std::memory_order_acquire);
    if (pGuide) return pGuide;
    // Two threads asking first at once: one array is kept, the other is dropped.
    auto fresh = std::make_unique<CEPGArray>();
    // On success the channel takes ownership, hence the release. On failure the exchange loads the
    // winner's pointer into pGuide, which is returned below, and fresh deletes the spare array.
    if (m_pEPGArray.compare_exchange_strong(pGuide, fresh.get(), std::memory_order_acq_rel)) return fresh.release();
    return pGuide;
}

int CChannel::GetEPGCount() const
{
    // Reads the pointer directly instead of calling GetEPGArray, so counting the events of a
    // channel without a guide does not make one.
    const CEPGArray* pGuide = m_pEPGArray.load(std::memory_order_acquire);
    return pGuide ? pGuide->GetCount() : 0;
}

void CChannel::ClearEPGArray()
{
    // The array is emptied but not deleted, so pointers handed out by GetEPGArray remain valid.
    if (CEPGArray* pGuide = m_pEPGArray.load(std::memory_order_acquire)) pGuide->RemoveAll();
}

BOOL CChannel::operator==(const CChannel& other) const
{
    return m_ID.Compare(other.m_ID) == 0 && m_BouquetID.Compare(other.m_BouquetID) == 0 ? TRUE : FALSE;
}

void CChannel::SetID(LPCTSTR pszID) { TrimmedText::Set(m_ID, pszID); }
void CChannel::SetName(LPCTSTR pszName) { TrimmedText::Set(m_Name, pszName); }
void CChannel::SetBouquetID(LPCTSTR pszBouquetID) { TrimmedText::Set(m_BouquetID, pszBouquetID); }
void CChannel::SetSatIdx(LPCTSTR pszSatIdx) { TrimmedText::Set(m_SatIdx, pszSatIdx); }
void CChannel::SetID(CString&& id) { TrimmedText::Set(m_ID, std::move(id)); }
void CChannel::SetName(CString&& name) { TrimmedText::Set(m_Name, std::move(name)); }
void CChannel::SetBouquetID(CString&& bouquetID) { TrimmedText::Set(m_BouquetID, std::move(bouquetID)); }
void CChannel::SetSatIdx(CString&& satIdx) { TrimmedText::Set(m_SatIdx, std::move(satIdx)); }

void CChannel::SetLastEPGRefresh(double dRefresh)
{
    // The value is written straight into the date, which leaves the status alone; without the next
    // step a date invalidated by a move would stay invalid.
    m_LastEPGRefresh.m_dt = dRefresh;
    m_LastEPGRefresh.SetStatus(COleDateTime::valid);
}

BOOL CChannel::IsAlreadySelected(COleDateTime& lastSelected) const
{
    // The output is overwritten even when the result is FALSE, so callers must go by the return
    // value and not by the date.
    lastSelected = m_LastSelected;
    return m_LastSelected.GetStatus() == COleDateTime::valid ? TRUE : FALSE;
}

void CChannel::SetSubChannel(const CChannel* pSubChannel)
{
    // Copied before the old one is deleted, so passing the current sub-channel keeps it.
    CChannel* pCopy = pSubChannel ? new CChannel(*pSubChannel) : nullptr;
    delete m_pSubChannel;
    m_pSubChannel = pCopy;
}

BOOL CChannel::IsICAM(LPCTSTR pszID) { return pszID && CString(pszID).Find(HTTP) >= 0 ? TRUE : FALSE; }

BOOL CChannel::IsComment(const CString& strID) { return strID.Find(COMMENTID) >= 0 ? TRUE : FALSE; }

BOOL CChannel::IsChannnelNameHD(LPCTSTR pszName)
{
    if (!pszName) return FALSE;
    CString strName(pszName);
    strName.MakeUpper();
    // The leading space is part of the match: "News hd" and "News HDTV" count as HD, while "HD
    // News" does not.
    return strName.Find(_T(" HD")) >= 0 ? TRUE : FALSE;
}

BOOL CChannel::SplittICAMId(const CString& strID, CString& strReference, CString& strURL)
{
    const CString strSource(strID);  // the outputs may be the id itself
    strReference.Empty();
    strURL.Empty();
    const int nAt = strSource.Find(HTTP);
    if (nAt < 0) {
        strReference = strSource;
        strURL = _T(" - ");
        return FALSE;
    }
    // If HTTP is found at index 20, the first 20 characters become the reference and the rest,
    // HTTP included, becomes the URL. At index 0 the reference is empty.
    strReference = strSource.Left(nAt);
    strURL = strSource.Mid(nAt);
    return TRUE;
}

CString CChannel::GetICamID(const CString& strID)
{
    const int nAt = strID.Find(HTTP);
    return nAt < 0 ? CString() : strID.Mid(nAt);
}

// Loading must read the texts in the order they were stored. The remaining fields, such as
// m_SatIdx, the flags, the guide and the sub-channel, are not in the archive and keep what the
// object held before.
void CChannel::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_Name << m_ID << m_BouquetID;
    } else {
        ar >> m_Name;
        m_Name.Trim();
        ar >> m_ID;
        m_ID.Trim();
        ar >> m_BouquetID;
        m_BouquetID.Trim();
    }
}
