/*
 * Owns the PID entries of a channel and answers questions about them by walking the list under its
 * mutex. The look-ups and removals share two templates that take the test as a lambda, while the
 * stereo and HD searches add guesses based on how many streams are AC3. The grab-set builders lock
 * both lists, clear the output, then combine entry 0 with the result of a look-up and, on request,
 * the PMT. Methods call each other while holding the lock, so the mutex must let the same thread
 * enter again. Slots may hold NULL, which the loops skip.
 */
#include "PIDArray.h"

#include <memory>

#include "Trace.h"

IMPLEMENT_SERIAL(CPIDArray, CObject, 0)

namespace {

// Copies the chosen entry into the caller's selection, unless it is that very object.
void Select(CPID& selected, const CPID* pPID)
{
    if (pPID && pPID != &selected) selected = *pPID;
}

}  // namespace

CPIDArray::CPIDArray() = default;

// The new list is empty at this point, so the assignment's RemoveAll has nothing to delete and
// only the copying matters.
CPIDArray::CPIDArray(const CPIDArray& src) : CSyncArray<CPID*, CPID*>() { *this = src; }

CPIDArray& CPIDArray::operator=(const CPIDArray& src)
{
    // Without this test a self-assignment would delete the entries before they could be copied.
    if (&src == this) return *this;
    CArrayPairLock lock(GetSyncObject(), static_cast<const ICoreSyncObject*>(src));
    RemoveAll();
    AppendCopies(src);
    return *this;
}

// The base class knows only pointers, so the entries have to be deleted here while this class
// still exists.
CPIDArray::~CPIDArray() { RemoveAll(); }

void CPIDArray::RemoveAll() { DeleteAll(); }

void CPIDArray::AddCopy(const CPID* pPID)
{
    if (!pPID) return;
    // The smart pointer owns the copy until Add has stored it, so an exception from Add does not
    // leak it. Afterwards the list is the owner.
    std::unique_ptr<CPID> copy(new CPID(*pPID));
    Add(copy.get());
    copy.release();
}

// Returns the list's own entry, not a copy. The lock ends with the call, so the pointer is good
// only as long as nobody removes that entry; callers that go on using it hold the lock themselves.
template <class Match> CPID* CPIDArray::FindFirst(Match match) const
{
    CLocalAutoMutex lock(GetMutex(), 0);
    for (int i = 0; i < GetSize(); ++i) {
        CPID* pPID = GetAt(i);
        if (pPID && match(*pPID)) return pPID;
    }
    return nullptr;
}

template <class Match> BOOL CPIDArray::RemoveFirst(Match match)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    for (int i = 0; i < GetSize(); ++i) {
        CPID* pPID = GetAt(i);
        if (pPID && match(*pPID)) {
            // The slot goes first, so the list does not hold a pointer to a deleted entry.
            RemoveAt(i, 1);
            delete pPID;
            return TRUE;
        }
    }
    return FALSE;
}

CPID* CPIDArray::FindPCR() const
{
    return FindFirst([](const CPID& p) { return p.IsPCR(); });
}

CPID* CPIDArray::FindPMT() const
{
    return FindFirst([](const CPID& p) { return p.IsPMT(); });
}

CPID* CPIDArray::FindByID(UINT nPID) const
{
    // Both sides are compared as 64-bit values. In a 32-bit unsigned comparison a PID text of "-1"
    // would equal 4294967295.
    return FindFirst([nPID](const CPID& p) { return CPID::PIDValue(p.m_sPID) == static_cast<long long>(nPID); });
}

CPID* CPIDArray::FindDigitalAudio() const
{
    // Without the force flag, a German system passes over digital tracks named as English unless
    // the receiver marked them AC3.
    return FindFirst([](const CPID& p) { return p.IsDigital(0); });
}

CPID* CPIDArray::FindOriginal() const
{
    return FindFirst([](const CPID& p) { return p.IsOriginal(); });
}

CPID* CPIDArray::FindStereo() const
{
    CLocalAutoMutex lock(GetMutex(), 0);
    int nAC3 = 0;
    for (int i = 0; i < GetSize(); ++i) {
        CPID* pPID = GetAt(i);
        if (!pPID) continue;
        // Only the receiver's flag counts here, not the name, and a flagged track is never tested
        // for stereo.
        if (pPID->m_bAC3) {
            ++nAC3;
            continue;
        }
        if (pPID->IsStereo()) return pPID;
    }
    const int nCount = GetSize();
    if (nCount < 2) return nullptr;
    // The PMT is no stream to play, so it is taken off the count. Video, two flagged AC3 tracks
    // and a PMT give 4 - 1 = 3 streams, which equals 2 + 1, so no stereo track is reported.
    const int nStreams = FindPMT() ? nCount - 1 : nCount;
    if (nStreams == nAC3 + 1) return nullptr;  // everything but the main stream is AC3

    CPID* pFirst = GetAt(1);
    CTRACE(16, u"CPIDArray::FindStereo: Can't identify stereo audio channel, take first one :%s...",
           pFirst ? pFirst->GetName() : u"");
    return pFirst;
}

CPID* CPIDArray::FindHD() const
{
    CLocalAutoMutex lock(GetMutex(), 0);
    int nAC3 = 0;
    for (int i = 0; i < GetSize(); ++i) {
        CPID* pPID = GetAt(i);
        if (!pPID) continue;
        if (pPID->IsHD()) {
            CTRACE(2, u"CPIDArray::FindHD: HD detected...");
            return pPID;
        }
        // Unlike in FindStereo, a digital name is enough to be counted, even without the
        // receiver's flag.
        if (pPID->IsDigital(0)) ++nAC3;
    }
    const int nCount = GetSize();
    // Video, two AC3 tracks and a PMT give nStreams 3 and nAC3 2; as 2 + 1 = 3, entry 0 is
    // returned as the HD stream.
    const int nStreams = FindPMT() ? nCount - 1 : nCount;
    const CPID* pSecond = nCount > 1 ? GetAt(1) : nullptr;
    // a channel whose audio is all AC3 is taken as an HD channel
    if ((nStreams == 2 && pSecond && pSecond->IsDigital(0)) || (nAC3 + 1 == nStreams && nStreams >= 2)) {
        CTRACE(2, u"CPIDArray::FindHD: HD detected...");
        return GetAt(0);
    }
    return nullptr;
}

BOOL CPIDArray::IsPCR(UINT nPID) const
{
    // Held over both the search and the reading of the PID text, so that the entry cannot be
    // deleted in between.
    CLocalAutoMutex lock(GetMutex(), 0);
    const CPID* pPCR = FindPCR();
    return pPCR && CPID::PIDValue(pPCR->m_sPID) == static_cast<long long>(nPID);
}

BOOL CPIDArray::IsPMT(UINT nPID) const
{
    CLocalAutoMutex lock(GetMutex(), 0);
    const CPID* pPMT = FindPMT();
    return pPMT && CPID::PIDValue(pPMT->m_sPID) == static_cast<long long>(nPID);
}

BOOL CPIDArray::RemovePMT()
{
    return RemoveFirst([](const CPID& p) { return p.IsPMT(); });
}

BOOL CPIDArray::RemovePCR()
{
    return RemoveFirst([](const CPID& p) { return p.IsPCR(); });
}

BOOL CPIDArray::RemoveVTXT()
{
    return RemoveFirst([](const CPID& p) { return p.IsVTXT(); });
}

BOOL CPIDArray::RemoveByPID(UINT nPID)
{
    return RemoveFirst([nPID](const CPID& p) { return CPID::PIDValue(p.m_sPID) == static_cast<long long>(nPID); });
}

int CPIDArray::GetAVCount() const
{
    CLocalAutoMutex lock(GetMutex(), 0);
    int n = 0;
    for (int i = 0; i < GetSize(); ++i) {
        const CPID* pPID = GetAt(i);
        // What passes these three tests is either video or audio, because any other name is
        // classed as audio.
        if (pPID && !pPID->IsPCR() && !pPID->IsPMT() && !pPID->IsVTXT()) ++n;
    }
    return n;
}

BOOL CPIDArray::IsRadio() const
{
    CLocalAutoMutex lock(GetMutex(), 0);
    int nAudio = 0;
    for (int i = 0; i < GetSize(); ++i) {
        const CPID* pPID = GetAt(i);
        if (!pPID) continue;
        if (pPID->IsVideo()) return FALSE;
        if (pPID->IsAudio()) ++nAudio;
    }
    // PCR, PMT and teletext do not count, so one audio track with a PCR and a PMT is radio. No
    // audio track, or two, is not.
    return nAudio == 1;
}

void CPIDArray::ToHexString(CString& strOut, int bPMTFirst, TCHAR cSeparator) const
{
    CLocalAutoMutex lock(GetMutex(), 0);
    strOut.Empty();
    auto append = [&](const CPID& p) {
        strOut.AppendFormat(u"0x%04x", static_cast<UINT>(CPID::PIDValue(p.m_sPID)));
        strOut.AppendChar(cSeparator);
    };
    // Any value but 1 leaves the PMT out altogether, since the second loop skips it. With 1 and a
    // comma, PMT 100, video 165 and audio 1007 give "0x0064,0x00a5,0x03ef".
    if (bPMTFirst == 1) {
        for (int i = 0; i < GetSize(); ++i) {
            const CPID* pPID = GetAt(i);
            if (pPID && pPID->IsPMT()) append(*pPID);
        }
    }
    for (int i = 0; i < GetSize(); ++i) {
        const CPID* pPID = GetAt(i);
        if (pPID && !pPID->IsPMT() && !pPID->IsPCR()) append(*pPID);
    }
    // Every entry was followed by a separator, so the last one is surplus.
    strOut.TrimRight(cSeparator);
}

BOOL CPIDArray::BuildGrabArrayOriginal(CPIDArray& output, CPID& selected, int bAddPMT) const
{
    CArrayPairLock lock(GetMutex(), output.GetMutex());
    if (GetSize() == 0) return FALSE;
    // The output must be a different list from this one, because its entries are deleted before
    // any are copied from here.
    output.RemoveAll();
    output.AddCopy(GetAt(0));

    const CPID* pOriginal = FindOriginal();
    if (!pOriginal) {
        output.RemoveAll();
        return FALSE;
    }
    output.AddCopy(pOriginal);
    Select(selected, pOriginal);
    if (bAddPMT != 1) return TRUE;
    const CPID* pPMT = FindPMT();
    output.AddCopy(pPMT);
    // If the PMT was asked for but is missing, the result is FALSE although the main stream, the
    // audio and the selection are already in place.
    return pPMT != nullptr;
}

BOOL CPIDArray::BuildGrabArrayStereo(CPIDArray& output, CPID& selected, int bFirstIsAudio, int bAddPMT) const
{
    CArrayPairLock lock(GetMutex(), output.GetMutex());
    if (GetSize() == 0) return FALSE;
    output.RemoveAll();
    output.AddCopy(GetAt(0));

    if (bFirstIsAudio) {
        // a radio channel: entry 0 is the audio
        Select(selected, GetAt(0));
        if (!bAddPMT) return bFirstIsAudio == 1;
        const CPID* pPMT = FindPMT();
        output.AddCopy(pPMT);
        return pPMT != nullptr;
    }

    const CPID* pStereo = FindStereo();
    if (!pStereo) {
        output.RemoveAll();
        return FALSE;
    }
    Select(selected, pStereo);
    output.AddCopy(pStereo);
    if (bAddPMT != 1) return TRUE;
    const CPID* pPMT = FindPMT();
    output.AddCopy(pPMT);
    return pPMT != nullptr;
}

BOOL CPIDArray::BuildGrabArrayAC3(CPIDArray& output, CPID& selected, int bAddPMT) const
{
    CArrayPairLock lock(GetMutex(), output.GetMutex());
    if (GetSize() < 2) return FALSE;
    output.RemoveAll();
    output.AddCopy(GetAt(0));

    const CPID* pAC3 = FindDigitalAudio();
    if (!pAC3) return FALSE;
    Select(selected, pAC3);
    output.AddCopy(pAC3);
    if (bAddPMT != 1) return TRUE;
    const CPID* pPMT = FindPMT();
    output.AddCopy(pPMT);
    return pPMT != nullptr;
}

BOOL CPIDArray::BuildGrabArrayAllAudio(CPIDArray& output, CPID& selected, int bSkipVideo, int bAddPMT) const
{
    CArrayPairLock lock(GetMutex(), output.GetMutex());
    if (GetSize() < 2) return FALSE;
    // The least number of entries for success: one, plus one if video is kept, plus one if the PMT
    // is wanted. With bSkipVideo 0 and bAddPMT 1 that makes 3.
    const int nRequired = 1 + (bSkipVideo == 0 ? 1 : 0) + (bAddPMT ? 1 : 0);
    output.RemoveAll();

    const CPID* pFirstAudio = nullptr;
    bool bChosen = false;
    for (int i = 0; i < GetSize(); ++i) {
        const CPID* pPID = GetAt(i);
        if (!pPID) continue;
        if (bSkipVideo == 1 && pPID->IsVideo()) continue;
        if (bAddPMT == 0 && pPID->IsPMT()) continue;
        if (!bChosen && pPID->IsAudio()) {
            // The first audio entry is remembered as a fallback for channels with no plain track.
            // The test below sets the force flag, so that on a German system an English AC3 track
            // is not mistaken for a plain one.
            if (!pFirstAudio) pFirstAudio = pPID;
            // the first plain (not AC3) track is the one to play
            if (!pPID->IsDigital(1)) {
                Select(selected, pPID);
                bChosen = true;
            }
        }
        output.AddCopy(pPID);
    }
    // The fallback is used only while the selection has no PID text.
    if (selected.m_sPID.IsEmpty()) Select(selected, pFirstAudio);
    return output.GetSize() >= nRequired;
}

void CPIDArray::Serialize(CArchive& ar)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    if (ar.IsStoring()) {
        int nCount = 0;
        for (int i = 0; i < GetSize(); ++i) {
            // NULL slots are not written, so they must not be counted either, or a later load
            // would expect entries that are not there.
            if (GetAt(i)) ++nCount;
        }
        ar << nCount;
        for (int i = 0; i < GetSize(); ++i) {
            if (CPID* pPID = GetAt(i)) pPID->Serialize(ar);
        }
        return;
    }

    int nCount = 0;
    try {
        ar >> nCount;
        // entries are read one by one, so a count the data cannot back ends at the data's end
        for (int i = 0; i < nCount; ++i) {
            std::unique_ptr<CPID> pPID(new CPID);
            // Load is used instead of CPID::Serialize, which would swallow the error and let the
            // loop go on adding blank entries up to nCount. A half-read entry is freed by its
            // smart pointer.
            pPID->Load(ar);
            Add(pPID.get());
            pPID.release();
        }
    } catch (CArchiveException*) {
        CTRACE(16, u"CPIDArray::Serialize failed...");
        // The same exception object travels on to the caller, so it must not be deleted here.
        throw;
    }
}

void CPIDArray::Dump()
{
    CLocalAutoMutex lock(GetMutex(), 0);
    CString strDump(u"Dumping PIDs:\n");
    bool bFirst = true;
    for (int i = 0; i < GetSize(); ++i) {
        const CPID* pPID = GetAt(i);
        if (!pPID) continue;
        if (!bFirst) strDump += u"\n";
        bFirst = false;
        strDump.AppendFormat(u"     PID =%s, Title ='%s', Index=%d", pPID->m_sPID, pPID->m_sName, pPID->m_nIndex);
    }
    CTRACE(2, u"%s", strDump);
}
