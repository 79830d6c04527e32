#include "TSAnalyzerArray.h"

#include <vector>

#include "Trace.h"

IMPLEMENT_DYNAMIC(CTSAnalyzerArray, CObject)

const DWORD CTSAnalyzerArray::m_dwCheckStreams = 0x40000;

namespace {

const DWORD kAudioOnlyCheckStep = 4096;
const UINT kNoPID = 0xFFFFFFFF;

UINT PIDOf(const CPID* pPID) { return pPID ? static_cast<UINT>(CPID::PIDValue(pPID->GetPID())) : kNoPID; }

}  // namespace

CTSAnalyzerArray::CTSAnalyzerArray(tag_rec_outstream outStream, DWORD dwBufferSize, HSIGNAL hAbort)
    : m_OutStream(outStream), m_dwBufferSize(dwBufferSize), m_hAbort(hAbort)
{
}

CTSAnalyzerArray::~CTSAnalyzerArray() { CTSAnalyzerArray::RemoveAll(); }

void CTSAnalyzerArray::RemoveAll() { DeleteAll(); }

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
        if (nPID == 0) continue;
        DWORD dwStart = 0, dwPayload = 0;
        if (!header.HasPayload()) {
            // only the clock and map PIDs are counted from packets without payload
            if (nPID != nPMT && nPID != nPCR) continue;
            dwStart = 4;
            dwPayload = CTSHeader::m_PackageLength - 4;
        } else if (!header.GetPayload(dwStart, dwPayload)) {
            continue;  // an adaptation field longer than the packet: nothing usable in it
        }
        CTSAnalyzer* pAnalyzer = nPID == nLastPID ? pLast : FindByPID(nPID);
        if (!pAnalyzer) {
            if (!grabList.FindByID(nPID)) continue;
            pAnalyzer = new CTSAnalyzer(m_dwBufferSize, nPID, m_hAbort);
            Add(pAnalyzer);
        }
        nLastPID = nPID;
        pLast = pAnalyzer;
        if (!pAnalyzer->WriteToBuffer(pPacket + dwStart, dwPayload)) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CTSAnalyzerArray::FillBuffer: Ups can't write to buffer ...");
            return FALSE;
        }
    }
    const __int64 llTotal = GetBytesWritten() + static_cast<__int64>(CTSHeader::m_PackageLength) * nPackets;
    if (llTotal > m_llLastAnalyse + static_cast<__int64>(dwStep)) {
        if (Analyze(grabList))
            bComplete = 1;
        else
            m_llLastAnalyse = llTotal;
    }
    return TRUE;
}

BOOL CTSAnalyzerArray::Analyze(CPIDArray& grabList)
{
    CLocalAutoMutex lock(GetMutex(), 0);
    int nAudio = 0, nVideo = 0, nPCR = 0, nPMT = 0;
    const CPID* pPMTEntry = grabList.FindPMT();
    const UINT nPMTPID = PIDOf(pPMTEntry);
    const UINT nPCRPID = PIDOf(grabList.FindPCR());
    const bool bHasPMT = pPMTEntry != nullptr;
    const int n = CSyncArray::GetCount();
    for (int i = 0; i < n; ++i) {
        CTSAnalyzer* p = GetAt(i);
        if (!p) continue;
        const UINT nPID = p->GetPID();
        if (p->IsAnalysed()) {
            if (!grabList.FindByID(nPID)) continue;
            switch (p->GetStreamType()) {
            case STREAMTYPE_AUDIO: ++nAudio; break;
            case STREAMTYPE_VIDEO: ++nVideo; break;
            case STREAMTYPE_PMT: ++nPMT; break;
            case STREAMTYPE_PCR: ++nPCR; break;
            default: break;
            }
        } else if (bHasPMT && nPID == nPMTPID) {
            if (p->GetBytesWritten() > 0) {
                p->SetAnalysed(1);
                p->SetStreamType(STREAMTYPE_PMT);
                CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSAnalyzerArray::Analyze PID (PMT) = %d found ...", nPID);
            }
        } else if (nPCRPID != kNoPID && nPID == nPCRPID) {
            if (p->GetBytesWritten() > 0) {
                p->SetAnalysed(1);
                p->SetStreamType(STREAMTYPE_PCR);
                CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSAnalyzerArray::Analyze PID (PCR) = %d found ...", nPID);
            }
        } else if (p->FindStream() && grabList.FindByID(nPID)) {
            CString text;
            text.Format(u"CTSAnalyzerArray::Analyze PID = %d Type:", nPID);
            if (p->IsVideoStream()) {
                if (p->IsHD()) {
                    text += u"Video";
                    text += u"(HD)";
                    CTRACE(CTRACE_LEVEL_PROGRESS, u"%s", static_cast<LPCTSTR>(text));
                    return TRUE;
                }
            } else if (p->IsAudioStream()) {
                text += u"Audio";
                if (p->IsDolbyDigital()) text += u" (AC3)";
                ++nAudio;
                CTRACE(CTRACE_LEVEL_PROGRESS, u"%s", static_cast<LPCTSTR>(text));
            }
        }
    }
    if (nAudio + nVideo + nPCR + nPMT >= grabList.GetSize()) {
        if (!bHasPMT) return TRUE;
        if (nPMT > 0) {
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSAnalyzerArray::Analyze: PMT found...");
            return TRUE;
        }
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSAnalyzerArray::Analyze: ERROR, NO PMT FOUND, BUT REQUESTED, ABORT...");
        return FALSE;
    }
    return FALSE;
}

BOOL CTSAnalyzerArray::CollectValid(CPIDArray& grabList, bool bPlainForm, std::vector<const CTSAnalyzer*>& found)
{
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
        if (!pEntry || (bPlainForm && CString(pEntry->GetName()).Find(u"Video") >= 0)) continue;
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
            text += u"found";
        } else {
            text += u"not found";
        }
        CTRACE(u"%s", static_cast<LPCTSTR>(text));
    }
    if (!bPMT) CTRACE(CTRACE_LEVEL_DUMP, u"CTSAnalyzerArray::Diagnostics:PMT was not received....");
}
