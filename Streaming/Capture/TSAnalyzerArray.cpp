/*
 * Sorts the packets of a live transport stream by PID into one analyser each and finds out when
 * enough is known about the wanted PIDs to start recording. FillBuffer takes whole packets,
 * creates analysers for PIDs in the grab list, picks codec hints out of the PMT and runs Analyze
 * whenever enough new data has come in. Once that reports completion, GetValidPIDsFromPIDArray
 * turns the grab list into the streams found. The array's mutex guards all of this and is taken
 * again in nested calls, so it has to be re-entrant for its thread.
 */
#include "TSAnalyzerArray.h"

#include <algorithm>
#include <vector>

#include "Trace.h"

IMPLEMENT_DYNAMIC(CTSAnalyzerArray, CObject)

const DWORD CTSAnalyzerArray::m_dwCheckStreams = 0x40000;

namespace {

// An MP3 recording is analysed after far less data than the 0x40000 bytes used otherwise.
const DWORD kAudioOnlyCheckStep = 4096;
const UINT kNoPID = 0xFFFFFFFF;

// A missing entry becomes a value no 13-bit packet PID can equal, so the comparisons need no
// separate null test.
UINT PIDOf(const CPID* pPID) { return pPID ? static_cast<UINT>(CPID::PIDValue(pPID->GetPID())) : kNoPID; }

// The analyser's codec hint for a PMT stream type.
int CodecOf(BYTE streamType)
{
    // PMT stream types 0x01 and 0x02 are MPEG-1 and MPEG-2 video, 0x1B is H.264 and 0x24 is HEVC.
    // Audio types stay unknown, since the analyser recognises audio from its start codes without a
    // hint.
    if (streamType == 0x01 || streamType == 0x02) return CTSAnalyzer::CODEC_MPEG2;
    if (streamType == 0x1B || streamType == 0x24) return CTSAnalyzer::CODEC_HD;
    return CTSAnalyzer::CODEC_UNKNOWN;
}

// Entries the analysis can never classify (teletext) are not waited for.
bool Classifiable(const CPID* pEntry) { return pEntry && !pEntry->IsInvalid() && !pEntry->IsVTXT(); }

}  // namespace

CTSAnalyzerArray::CTSAnalyzerArray(tag_rec_outstream outStream, DWORD dwBufferSize, HSIGNAL hAbort)
    : m_OutStream(outStream), m_dwBufferSize(dwBufferSize), m_hAbort(hAbort)
{
}

CTSAnalyzerArray::~CTSAnalyzerArray() { CTSAnalyzerArray::RemoveAll(); }

void CTSAnalyzerArray::RemoveAll() { DeleteAll(); }

// Returns the first analyser the visitor accepts; a visitor that returns false throughout sees
// every one, which is how totals are built. The lock ends with the call, so a caller that goes on
// using the pointer should hold the mutex itself, as FillBuffer does.
template <class Visit> CTSAnalyzer* CTSAnalyzerArray::FirstWhere(Visit visit)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    const int n = CSyncArray::GetCount();
    for (int i = 0; i < n; ++i) {
        CTSAnalyzer* p = GetAt(i);
        if (p && visit(*p)) return p;
    }
    return nullptr;
}

CTSAnalyzer* CTSAnalyzerArray::FindByPID(UINT nPID)
{
    return FirstWhere([nPID](const CTSAnalyzer& a) { return a.GetPID() == nPID; });
}

CTSAnalyzer* CTSAnalyzerArray::FindVideoStream()
{
    return FirstWhere([](const CTSAnalyzer& a) { return a.GetStreamType() == STREAMTYPE_VIDEO; });
}

__int64 CTSAnalyzerArray::GetBytesWritten()
{
    __int64 total = 0;
    FirstWhere([&total](const CTSAnalyzer& a) {
        total += static_cast<__int64>(a.GetBytesWritten());
        return false;
    });
    return total;
}

BOOL CTSAnalyzerArray::IsHD()
{
    // An analyser starts out with its HD flag set, so the flag means something only once the
    // stream is analysed.
    return FirstWhere([](const CTSAnalyzer& a) { return a.IsAnalysed() && a.IsVideoStream() && a.IsHD(); }) ? TRUE
                                                                                                              : FALSE;
}

BOOL CTSAnalyzerArray::IsAudioStreamAvailible()
{
    return FirstWhere([](const CTSAnalyzer& a) { return a.IsAnalysed() && a.IsAudioStream(); }) ? TRUE : FALSE;
}

void CTSAnalyzerArray::ClearAnalyseBuffer()
{
    FirstWhere([](CTSAnalyzer& a) {
        a.CleanAnalyseBuffer();
        return false;
    });
}

// bComplete is only ever set to 1 here, so the caller has to clear it beforehand. FALSE means a
// length that is not a whole number of packets, missing data, lost sync or a full analyser;
// packets ahead of the failing one have already been stored.
BOOL CTSAnalyzerArray::FillBuffer(const BYTE* pData, DWORD dwLen, CPIDArray& grabList, int& bComplete)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    const DWORD dwStep = (m_OutStream & REC_OUTSTREAM_MP3) ? kAudioOnlyCheckStep : m_dwCheckStreams;
    if (dwLen % CTSHeader::m_PackageLength != 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSAnalyzerArray::FillBuffer: incorrect buffer length...");
        return FALSE;
    }
    if (dwLen && !pData) return FALSE;
    const UINT nPMT = PIDOf(grabList.FindPMT());
    const UINT nPCR = PIDOf(grabList.FindPCR());
    // The table is read for its codec types even when the grab list does not ask for the PMT,
    // provided its PID is known from m_nPMTPID.
    const UINT nTablePID = nPMT != kNoPID ? nPMT : m_nPMTPID;
    const DWORD nPackets = dwLen / CTSHeader::m_PackageLength;
    CTSHeader header;
    // consecutive packets mostly share a PID: remember the last look-up
    UINT nLastPID = kNoPID;
    CTSAnalyzer* pLast = nullptr;
    for (DWORD i = 0; i < nPackets; ++i) {
        const BYTE* pPacket = pData + static_cast<size_t>(i) * CTSHeader::m_PackageLength;
        header.Decode(pPacket);
        if (!header.IsSync()) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CTSAnalyzerArray::FillBuffer: TSStream is not sync ...");
            return FALSE;
        }
        const UINT nPID = header.GetPID();
        // PID 0 carries the program association table, which is not analysed.
        if (nPID == 0) continue;
        DWORD dwStart = 0, dwPayload = 0;
        if (!header.HasPayload()) {
            // only the clock and map PIDs are counted from packets without payload
            if (nPID != nPMT && nPID != nPCR) continue;
            // Everything behind the 4-byte header is counted, because Analyze recognises a clock
            // PID by its byte count alone and such a PID may never carry payload.
            dwStart = 4;
            dwPayload = CTSHeader::m_PackageLength - 4;
        } else if (!header.GetPayload(dwStart, dwPayload)) {
            continue;  // an adaptation field longer than the packet: nothing usable in it
        }
        if (nPID == nTablePID && header.HasPayload() && (pPacket[1] & 0x40))
            ReadPMT(pPacket + dwStart, dwPayload);
        // ReadPMT above runs only for packets with the payload-start bit 0x40, where the payload
        // begins with the pointer field. The remembered analyser stays valid because the mutex is
        // held for the whole loop and nothing is removed in it.
        CTSAnalyzer* pAnalyzer = nPID == nLastPID ? pLast : FindByPID(nPID);
        if (!pAnalyzer) {
            if (!grabList.FindByID(nPID)) continue;
            pAnalyzer = new CTSAnalyzer(m_dwBufferSize, nPID, m_hAbort);
            Add(pAnalyzer);
        }
        nLastPID = nPID;
        pLast = pAnalyzer;
        // Only an undecided analyser can run full, since an analysed one merely counts.
        // m_bOutOfRoom records that this was the cause of the FALSE.
        if (!pAnalyzer->WriteToBuffer(pPacket + dwStart, dwPayload)) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CTSAnalyzerArray::FillBuffer: Ups can't write to buffer ...");
            m_bOutOfRoom = true;
            return FALSE;
        }
    }
    // The total is the payload stored so far plus the full length of this call, packets of other
    // PIDs included. After an unsuccessful analysis at 300000 with the step of 262144, the next
    // one waits until the total exceeds 562144. A successful one leaves the mark alone, so later
    // calls need not wait for a further step.
    const __int64 llTotal = GetBytesWritten() + static_cast<__int64>(CTSHeader::m_PackageLength) * nPackets;
    if (llTotal > m_llLastAnalyse + static_cast<__int64>(dwStep)) {
        if (Analyze(grabList))
            bComplete = 1;
        else
            m_llLastAnalyse = llTotal;
    }
    return TRUE;
}

BOOL CTSAnalyzerArray::HintAndFind(CTSAnalyzer& analyzer)
{
    // The hint is looked up before each scan because the PMT may arrive after the analyser was
    // created. A PID not in the table keeps the hint it had.
    const auto type = m_streamTypes.find(analyzer.GetPID());
    if (type != m_streamTypes.end()) analyzer.SetCodecHint(CodecOf(type->second));
    return analyzer.FindStream();
}

// Tells whether an entry other than the clock or PMT entry wants this PID. The clock often travels
// on the video PID, which then has to be classified as video and not closed as a mere clock.
BOOL CTSAnalyzerArray::CarriesStream(CPIDArray& grabList, UINT nPID)
{
    for (int i = 0; i < grabList.GetSize(); ++i) {
        const CPID* pEntry = grabList.GetAt(i);
        if (pEntry && PIDOf(pEntry) == nPID && !pEntry->IsPCR() && !pEntry->IsPMT() && Classifiable(pEntry))
            return TRUE;
    }
    return FALSE;
}

// Reads the stream types from the part of a PMT section that lies in this one payload. Entries
// continued in a later packet are not seen, and their PIDs stay without a hint from this call.
void CTSAnalyzerArray::ReadPMT(const BYTE* p, DWORD n)
{
    if (n < 1) return;
    const DWORD at = 1u + p[0];  // pointer field
    // The 12 bytes checked here reach to the end of the program info length, so the fixed fields
    // below can be read without further tests.
    if (at + 12 > n || p[at] != 0x02) return;
    const DWORD sectionLen = ((p[at + 1] & 0x0Fu) << 8) | p[at + 2];
    // the section up to its CRC, as far as this payload holds it
    const DWORD end = std::min<DWORD>(n, at + 3 + sectionLen - (sectionLen >= 4 ? 4 : sectionLen));
    const DWORD infoLen = ((p[at + 10] & 0x0Fu) << 8) | p[at + 11];
    // With no program info, the entries in that example start at 13 and 18, 5 bytes each. An
    // oversized descriptor length carries e past the end and stops the loop before anything is
    // read there.
    for (DWORD e = at + 12 + infoLen; e + 5 <= end;) {
        const UINT nPID = ((p[e + 1] & 0x1Fu) << 8) | p[e + 2];
        m_streamTypes[nPID] = p[e];
        e += 5u + (((p[e + 3] & 0x0Fu) << 8) | p[e + 4]);
    }
}

// The first pass tries to classify each undecided analyser; the second checks the grab list
// against the results. TRUE ends the analysis, FALSE asks for more data.
BOOL CTSAnalyzerArray::Analyze(CPIDArray& grabList)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    int nPMT = 0;
    const CPID* pPMTEntry = grabList.FindPMT();
    const UINT nPMTPID = PIDOf(pPMTEntry);
    const UINT nPCRPID = PIDOf(grabList.FindPCR());
    const bool bHasPMT = pPMTEntry != nullptr;
    std::vector<UINT> videoJustDecided;
    const int n = CSyncArray::GetCount();
    for (int i = 0; i < n; ++i) {
        CTSAnalyzer* p = GetAt(i);
        if (!p) continue;
        const UINT nPID = p->GetPID();
        if (p->IsAnalysed()) {
            // An analysed PID that has left the grab list must not count as the requested PMT.
            if (!grabList.FindByID(nPID)) continue;
            if (p->GetStreamType() == STREAMTYPE_PMT) ++nPMT;
        } else if (bHasPMT && nPID == nPMTPID) {
            // PMT sections hold no MPEG start codes to scan for, so having received bytes is
            // enough.
            if (p->GetBytesWritten() > 0) {
                p->SetAnalysed(1);
                p->SetStreamType(STREAMTYPE_PMT);
                CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSAnalyzerArray::Analyze PID (PMT) = %d found ...", nPID);
            }
        } else if (nPCRPID != kNoPID && nPID == nPCRPID && !CarriesStream(grabList, nPID)) {
            // No other entry wants this PID for a stream, so its bytes are taken as the clock
            // without a scan.
            if (p->GetBytesWritten() > 0) {
                p->SetAnalysed(1);
                p->SetStreamType(STREAMTYPE_PCR);
                CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSAnalyzerArray::Analyze PID (PCR) = %d found ...", nPID);
            }
        } else if (HintAndFind(*p) && grabList.FindByID(nPID)) {
            CString text;
            text.Format(u"CTSAnalyzerArray::Analyze PID = %d Type:", nPID);
            if (p->IsVideoStream()) {
                videoJustDecided.push_back(nPID);
                // an audio recording waits for its audio whatever the video is
                if (p->IsHD() && !(m_OutStream & REC_OUTSTREAM_MP3)) {
                    // HD video ends the analysis at once, even when audio or the PMT is still
                    // undecided.
                    text += u"Video";
                    text += u"(HD)";
                    CTRACE(CTRACE_LEVEL_PROGRESS, u"%s", static_cast<LPCTSTR>(text));
                    return TRUE;
                }
            } else if (p->IsAudioStream()) {
                text += u"Audio";
                if (p->IsDolbyDigital()) text += u" (AC3)";
                CTRACE(CTRACE_LEVEL_PROGRESS, u"%s", static_cast<LPCTSTR>(text));
            }
        }
    }
    // Complete when every entry that can be classified has its analysed stream (a video decided
    // in this call counts from the next): a clock entry on the video's PID is met by the video,
    // teletext is not waited for.
    bool bAll = true;
    // An empty grab list leaves bAll true and so counts as complete.
    for (int i = 0; i < grabList.GetSize() && bAll; ++i) {
        const CPID* pEntry = grabList.GetAt(i);
        if (!Classifiable(pEntry)) continue;
        const UINT nPID = PIDOf(pEntry);
        const CTSAnalyzer* p = FindByPID(nPID);
        bAll = p && p->IsAnalysed() && p->GetStreamType() != STREAMTYPE_UNKNOWN &&
               std::find(videoJustDecided.begin(), videoJustDecided.end(), nPID) == videoJustDecided.end();
    }
    if (bAll) {
        if (!bHasPMT) return TRUE;
        // nPMT counts PMT analysers that were analysed before this pass. One recognised in this
        // very call still leads to FALSE, and a later analysis can then complete.
        if (nPMT > 0) {
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSAnalyzerArray::Analyze: PMT found...");
            return TRUE;
        }
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSAnalyzerArray::Analyze: ERROR, NO PMT FOUND, BUT REQUESTED, ABORT...");
        return FALSE;
    }
    return FALSE;
}

// Puts the video first, then the streams of the other entries in grab-list order. When an entry
// has no analyser the walk stops with FALSE, but what was found up to there stays in the vector
// and both callers still pass it on.
BOOL CTSAnalyzerArray::CollectValid(CPIDArray& grabList, bool bPlainForm, std::vector<const CTSAnalyzer*>& found)
{
    // The array's mutex comes before the list's; code that needs both must keep this order to
    // avoid a deadlock.
    CLocalAutoMutex lock(GetMutex(), 0);
    CLocalAutoMutex lockList(grabList, 0);
    const int n = grabList.GetSize();
    auto missing = [bPlainForm](const CPID* pEntry, DWORD level) {
        if (bPlainForm)
            CTRACE(u"CTSAnalyzerArray::GetValidPIDs failed, PID=%s", pEntry->GetPID());
        else
            CTRACE(level, u"CTSAnalyzerArray::GetValidPIDs failed, PID=%s", pEntry->GetPID());
        return FALSE;
    };
    // A single entry is accepted whatever its kind, so an audio-only list works without a video
    // stream. With more entries a video is required.
    if (n == 1) {
        const CPID* pEntry = grabList.GetAt(0);
        if (!pEntry) return TRUE;
        const CTSAnalyzer* p = FindByPID(PIDOf(pEntry));
        if (!p) return missing(pEntry, CTRACE_LEVEL_FAILURE);
        found.push_back(p);
        return TRUE;
    }
    if (n == 0) return FALSE;
    const CTSAnalyzer* pVideo = FindVideoStream();
    if (!pVideo) return FALSE;
    found.push_back(pVideo);
    // the record form takes entry 0 for the video; the plain form skips every entry named video
    for (int i = bPlainForm ? 0 : 1; i < n; ++i) {
        const CPID* pEntry = grabList.GetAt(i);
        // Entries are not checked for duplicates: a clock entry on the video's PID adds the
        // video's analyser a second time.
        if (!Classifiable(pEntry) || (bPlainForm && CString(pEntry->GetName()).Find(u"Video") >= 0)) continue;
        const CTSAnalyzer* p = FindByPID(PIDOf(pEntry));
        if (!p) return missing(pEntry, CTRACE_LEVEL_PROGRESS);
        found.push_back(p);
    }
    return TRUE;
}

BOOL CTSAnalyzerArray::GetValidPIDsFromPIDArray(CPIDArray& grabList, ANALYSE_TS_ARRAY& out)
{
    out.RemoveAll();
    std::vector<const CTSAnalyzer*> found;
    const BOOL ok = CollectValid(grabList, false, found);
    // The type is UNKNOWN for a stream not yet classified, because the lookup goes by PID and does
    // not ask for a finished analysis.
    for (const CTSAnalyzer* p : found) out.Add(_tagAnalyseTS(p->GetStreamType(), p->GetPID(), p->GetSID()));
    return ok;
}

BOOL CTSAnalyzerArray::GetValidPIDsFromPIDArray(CPIDArray& grabList, CUIntArray& out)
{
    out.RemoveAll();
    std::vector<const CTSAnalyzer*> found;
    const BOOL ok = CollectValid(grabList, true, found);
    for (const CTSAnalyzer* p : found) out.Add(p->GetPID());
    return ok;
}

void CTSAnalyzerArray::Diagnostics()
{
    CLocalAutoMutex lock(GetMutex(), 0);
    CTRACE(u"CTSAnalyzerArray::StreamDiagnostics:");
    bool bPMT = false;
    const int n = CSyncArray::GetCount();
    for (int i = 0; i < n; ++i) {
        const CTSAnalyzer* p = GetAt(i);
        if (!p) continue;
        CString text;
        text.Format(u"PID %u ", p->GetPID());
        if (p->IsAnalysed()) {
            if (p->IsPMTStream()) {
                text += u"(PMT) ";
                bPMT = true;
            } else if (p->IsAudioStream()) {
                text += u"(Audio) ";
            } else if (p->IsVideoStream()) {
                text += u"(Video) ";
            }
            // An analysed clock PID gets no label of its own and appears just as found.
            text += u"found";
        } else {
            text += u"not found";
        }
        CTRACE(u"%s", static_cast<LPCTSTR>(text));
    }
    if (!bPMT) CTRACE(CTRACE_LEVEL_DUMP, u"CTSAnalyzerArray::Diagnostics:PMT was not received....");
}
