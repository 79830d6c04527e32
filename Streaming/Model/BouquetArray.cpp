/*
 * Keeps bouquets by pointer and owns them, so replacing, clearing or destroying the list deletes
 * them. Searches walk the slots in order under the list's lock, skip empty ones and return
 * pointers that still belong to the list. The selected-date calls first find the bouquet by id and
 * then hand the question on to it. FindFirstUsableChannel can also fill bouquets from the receiver
 * while it searches.
 */
#include "BouquetArray.h"

#include "NHttpReader.h"

#include <utility>

IMPLEMENT_SERIAL(CBouquetArray, CObject, 0)

CBouquetArray::CBouquetArray() = default;

CBouquetArray::CBouquetArray(const CBouquetArray& src) : CSyncArray()
{
    *this = src;
}

CBouquetArray::CBouquetArray(CBouquetArray&& src) : CSyncArray()
{
    *this = std::move(src);
}

// Virtual dispatch in a destructor stops at this class anyway; the qualified name spells that out.
CBouquetArray::~CBouquetArray() { CBouquetArray::RemoveAll(); }

CBouquetArray& CBouquetArray::operator=(const CBouquetArray& src)
{
    if (&src == this) return *this;
    // Both locks are held from the deletion to the last copy, so a thread that takes the list's
    // lock does not meet a half-filled list.
    CArrayPairLock lock(GetSyncObject(), static_cast<const ICoreSyncObject*>(src));
    RemoveAll();
    AppendCopies(src);
    return *this;
}

CBouquetArray& CBouquetArray::operator=(CBouquetArray&& src)
{
    if (&src == this) return *this;
    CArrayPairLock lock(GetSyncObject(), src.GetSyncObject());
    // The own bouquets must go before the base class takes the source's pointers over; done
    // afterwards, the deletion would hit the bouquets just received.
    RemoveAll();
    CSyncArray::operator=(std::move(src));
    return *this;
}

void CBouquetArray::RemoveAll() { DeleteAll(); }

// The lock ends with the call, so a caller that goes on to use the index must hold the list's lock
// around both steps, as FindBouquet does.
int CBouquetArray::FindBouquetIndex(LPCTSTR pszID)
{
    if (!pszID) return -1;
    CLocalAutoMutex lock(GetSyncObject(), 0);
    for (int i = 0; i < GetSize(); ++i) {
        const CBouquet* pBouquet = GetAt(i);
        if (pBouquet && CString(pBouquet->GetID()).Compare(pszID) == 0) return i;
    }
    return -1;
}

CBouquet* CBouquetArray::FindBouquet(LPCTSTR pszID)
{
    // This outer lock keeps the index valid until GetAt. FindBouquetIndex locks the same object
    // again, so the lock has to allow nested entry by one thread.
    CLocalAutoMutex lock(GetSyncObject(), 0);
    const int nIndex = FindBouquetIndex(pszID);
    return nIndex < 0 ? nullptr : GetAt(nIndex);
}

CBouquet* CBouquetArray::FindBouquet(LPCTSTR pszID, LPCTSTR pszFavID)
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    // With two bouquets of id "5" and favourite ids "1" and "2", asking for "5" and "2" gives the
    // second one; "5" and "9" falls through to the search by id and gives the first.
    if (pszID && pszFavID && *pszFavID)
        for (int i = 0; i < GetSize(); ++i) {
            CBouquet* pBouquet = GetAt(i);
            if (pBouquet && CString(pBouquet->GetID()).Compare(pszID) == 0 &&
                CString(pBouquet->GetFavID()).Compare(pszFavID) == 0)
                return pBouquet;
        }
    return FindBouquet(pszID);
}

CBouquet* CBouquetArray::FindBouquetByName(LPCTSTR pszName)
{
    if (!pszName) return nullptr;
    CLocalAutoMutex lock(GetSyncObject(), 0);
    for (int i = 0; i < GetSize(); ++i) {
        CBouquet* pBouquet = GetAt(i);
        if (pBouquet && CString(pBouquet->GetName()).CompareNoCase(pszName) == 0) return pBouquet;
    }
    return nullptr;
}

CChannel* CBouquetArray::FindChannel(LPCTSTR pszChannelID)
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    for (int i = 0; i < GetSize(); ++i) {
        CBouquet* pBouquet = GetAt(i);
        if (!pBouquet) continue;
        if (CChannel* pChannel = pBouquet->GetChannels()->FindChannel(pszChannelID)) return pChannel;
    }
    return nullptr;
}

BOOL CBouquetArray::MoveElementByName(LPCTSTR pszName, int bUp)
{
    if (!pszName) return FALSE;
    CLocalAutoMutex lock(GetSyncObject(), 0);
    int nIndex = -1;
    for (int i = 0; i < GetSize() && nIndex < 0; ++i) {
        const CBouquet* pBouquet = GetAt(i);
        if (pBouquet && CString(pBouquet->GetName()).Compare(pszName) == 0) nIndex = i;
    }
    if (nIndex < 0) return FALSE;
    // For the bouquet at index 0, bUp 1 gives -1 and the move is refused; bUp 0 gives 1, which is
    // accepted when the list has at least two slots.
    const int nOther = bUp == 1 ? nIndex - 1 : nIndex + 1;
    if (nOther < 0 || nOther >= GetSize()) return FALSE;
    CBouquet* pMoved = GetAt(nIndex);
    SetAt(nIndex, GetAt(nOther));
    SetAt(nOther, pMoved);
    return TRUE;
}

BOOL CBouquetArray::IsChannelAlreadySelected(LPCTSTR pszBouquetID, LPCTSTR pszChannelID, COleDateTime& lastSelected)
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    // When no bouquet has the id the result is FALSE and lastSelected keeps the caller's value.
    CBouquet* pBouquet = FindBouquet(pszBouquetID);
    return pBouquet ? pBouquet->IsChannelAlreadySelected(pszChannelID, lastSelected) : FALSE;
}

BOOL CBouquetArray::SetChannelAlreadySelected(LPCTSTR pszBouquetID, LPCTSTR pszChannelID,
                                              const COleDateTime& lastSelected)
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    CBouquet* pBouquet = FindBouquet(pszBouquetID);
    return pBouquet ? pBouquet->SetChannelAlreadySelected(pszChannelID, lastSelected) : FALSE;
}

void CBouquetArray::Serialize(CArchive& ar)
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    CBouquet* pBouquet = nullptr;
    try {
        if (ar.IsStoring()) {
            // Empty slots are left out, so the stored count always matches the records behind it.
            int nCount = 0;
            for (int i = 0; i < GetSize(); ++i)
                if (GetAt(i)) ++nCount;
            // Five slots with one empty store the count 4, followed by four records.
            ar << nCount;
            for (int i = 0; i < GetSize(); ++i)
                if (CBouquet* p = GetAt(i)) p->Serialize(ar);
        } else {
            int nCount = 0;
            ar >> nCount;
            // A count of zero or less loads nothing. If the second of three records fails, the
            // first stays in the list and the second is deleted in the handler below.
            for (int i = 0; i < nCount; ++i) {
                pBouquet = new CBouquet;
                pBouquet->Serialize(ar);
                Add(pBouquet);
                // The list owns the bouquet from here on. Without the reset, a failure before the
                // next assignment would make the handler delete a bouquet that is still in the
                // list.
                pBouquet = nullptr;
            }
        }
    } catch (...) {
        // the bouquet being read goes; archive errors reach the caller unchanged
        delete pBouquet;
        throw;
    }
}

CChannel* CBouquetArray::FindFirstUsableChannel(CNHttpReader* pReader, int bICAM, int bSkipComment)
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    for (int i = 0; i < GetSize(); ++i) {
        CBouquet* pBouquet = GetAt(i);
        if (!pBouquet) continue;
        if (pBouquet->GetChannels()->GetSize() == 0) {
            // An empty bouquet that cannot be read ends the whole search, even if later bouquets
            // already hold channels. One that is read but yields no usable channel just lets the
            // loop go on.
            if (!pReader) return nullptr;
            // The mode only matters to Neutrino, which asks for TV or radio channels.
            _ReceiverDispalyMode mode = DisplayModeUnknown;
            pReader->GetReceiverMode(mode);
            if (!pReader->GetBouquetChannels(pBouquet, mode)) return nullptr;
        }
        if (CChannel* pChannel = pBouquet->FindFirstUsableChannel(bICAM, bSkipComment)) return pChannel;
    }
    return nullptr;
}
