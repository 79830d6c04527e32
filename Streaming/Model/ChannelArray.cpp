/*
 * Keeps a list of heap-allocated channels that it owns, and copies, searches, marks and archives
 * them. The lookups walk the list from the front under its lock and return a pointer to the stored
 * object, which the list goes on owning. Methods that find a channel by id and then act on it hold
 * the lock across both steps and call FindChannel inside it, so one thread must be able to take
 * that lock twice.
 */
#include "ChannelArray.h"

#include "Trace.h"

IMPLEMENT_SERIAL(CChannelArray, CObject, 0)

CChannelArray::CChannelArray() = default;

CChannelArray::CChannelArray(const CChannelArray& src) : CSyncArray()
{
    *this = src;
}

CChannelArray::CChannelArray(CChannelArray&& src) : CSyncArray()
{
    *this = std::move(src);
}

CChannelArray::~CChannelArray() { CChannelArray::RemoveAll(); }

CChannelArray& CChannelArray::operator=(const CChannelArray& src)
{
    // Without this exit, RemoveAll would delete the very channels that are to be copied.
    if (&src == this) return *this;
    CArrayPairLock lock(GetSyncObject(), static_cast<const ICoreSyncObject*>(src));
    RemoveAll();
    AppendCopies(src);
    return *this;
}

CChannelArray& CChannelArray::operator=(CChannelArray&& src)
{
    if (&src == this) return *this;
    CArrayPairLock lock(GetSyncObject(), src.GetSyncObject());
    RemoveAll();
    CSyncArray::operator=(std::move(src));
    return *this;
}

void CChannelArray::RemoveAll() { DeleteAll(); }

CChannel* CChannelArray::FindChannel(LPCTSTR pszID)
{
    if (!pszID) return nullptr;
    CLocalAutoMutex lock(GetSyncObject(), 0);
    for (int i = 0; i < GetSize(); ++i) {
        CChannel* pChannel = GetAt(i);
        // Empty slots are skipped. With duplicate ids the earliest entry wins: "ab1" finds an
        // "AB1" at index 0, not the "ab1" at index 3.
        if (pChannel && CString(pChannel->GetID()).CompareNoCase(pszID) == 0) return pChannel;
    }
    return nullptr;
}

CChannel* CChannelArray::FindChannelByName(LPCTSTR pszName)
{
    if (!pszName) return nullptr;
    CLocalAutoMutex lock(GetSyncObject(), 0);
    for (int i = 0; i < GetSize(); ++i) {
        CChannel* pChannel = GetAt(i);
        if (pChannel && CString(pChannel->GetName()).CompareNoCase(pszName) == 0) return pChannel;
    }
    return nullptr;
}

CChannel* CChannelArray::FindFirstChannel()
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    for (int i = 0; i < GetSize(); ++i) {
        CChannel* pChannel = GetAt(i);
        if (pChannel && !pChannel->IsMarked()) return pChannel;
    }
    return nullptr;
}

BOOL CChannelArray::SetMarked(LPCTSTR pszID, int bMarked)
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    // A null id also ends in FALSE, because FindChannel returns null for it.
    CChannel* pChannel = FindChannel(pszID);
    if (!pChannel) return FALSE;
    pChannel->SetMarked(bMarked);
    return TRUE;
}

void CChannelArray::UnmarkAll()
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    for (int i = 0; i < GetSize(); ++i) {
        CChannel* pChannel = GetAt(i);
        if (pChannel) pChannel->SetMarked(0);
    }
}

BOOL CChannelArray::IsChannelAlreadySelected(LPCTSTR pszID, COleDateTime& lastSelected)
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    CChannel* pChannel = FindChannel(pszID);
    return pChannel ? pChannel->IsAlreadySelected(lastSelected) : FALSE;
}

BOOL CChannelArray::SetChannelAlreadySelected(LPCTSTR pszID, const COleDateTime& lastSelected)
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    CChannel* pChannel = FindChannel(pszID);
    if (!pChannel) return FALSE;
    pChannel->SetLastSelected(lastSelected);
    return TRUE;
}

void CChannelArray::Serialize(CArchive& ar)
{
    CLocalAutoMutex lock(GetSyncObject(), 0);
    if (ar.IsStoring()) {
        // Empty slots are left out, so the stored count always matches the records behind it.
        int nCount = 0;
        for (int i = 0; i < GetSize(); ++i)
            if (GetAt(i)) ++nCount;
        ar << nCount;
        for (int i = 0; i < GetSize(); ++i)
            if (CChannel* pChannel = GetAt(i)) pChannel->Serialize(ar);
        return;
    }

    // Declared outside the try so that the handlers can delete a record that was still being read.
    CChannel* pChannel = nullptr;
    try {
        int nCount = 0;
        ar >> nCount;
        for (int i = 0; i < nCount; ++i) {
            pChannel = new CChannel;
            pChannel->Serialize(ar);
            if (pChannel->IsComplete()) Add(pChannel);
            else delete pChannel;
            // The channel now belongs to the list or is deleted; a stale pointer would make a
            // handler delete it again if the next allocation threw.
            pChannel = nullptr;
        }
    } catch (CArchiveException* e) {
        // Records added before the damage stay: with a count of 3 and a broken third record, the
        // first two remain if complete.
        delete pChannel;
        e->Delete();
        CTRACE(CTRACE_LEVEL_FAILURE, u"CChannelArray::Serialize: Error loading channels...");
    } catch (...) {
        delete pChannel;
        throw;
    }
}
