#include "TSAnalyzer.h"

#include <cstring>

#include "SequenzeReader.h"
#include "TSHeader.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CTSAnalyzer, CObject)

const DWORD CTSAnalyzer::TS_ANALYZE_BUFFER_SIZE = 4194304;

namespace {
// Video PES headers without a readable sequence header after which the video counts as HD.
const int kHDVideoPESCount = 12;
const DWORD kCopyLen = 16;
}  // namespace

CTSAnalyzer::CTSAnalyzer(DWORD dwBufferSize, UINT nPID, HSIGNAL hAbort)
    : m_Buffer(dwBufferSize, hAbort, STREAMTYPE_UNKNOWN, CBuffer::m_CBUFFER_TIMEOUT), m_nPID(nPID), m_hAbort(hAbort)
{
}

CTSAnalyzer::~CTSAnalyzer() = default;

BOOL CTSAnalyzer::IsValidStream() const
{
    return m_bAnalysed && (m_StreamType == STREAMTYPE_VIDEO || m_StreamType == STREAMTYPE_AUDIO ||
                           m_StreamType == STREAMTYPE_PMT || m_StreamType == STREAMTYPE_PCR);
}

void CTSAnalyzer::ResetAnalyzed()
{
    m_bAnalysed = 0;
    m_StreamType = STREAMTYPE_UNKNOWN;
    m_scanPos = 0;
    m_nVideoPES = 0;
    m_scanType = STREAMTYPE_UNKNOWN;
    m_byCandidateId = 0;
}

BOOL CTSAnalyzer::WriteToBuffer(const BYTE* pData, DWORD dwLen)
{
    if (m_bAnalysed) {
        m_ullBytesWritten += dwLen;
        return TRUE;
    }
    BYTE* pOut = nullptr;
    const DWORD dwFree = m_Buffer.GetNextFillBuffer(&pOut);
    if (dwLen > dwFree || (dwLen && !pOut)) {
        CTRACE(u"CTSAnalyzer::WriteToBuffer: Can't write to buffer, because existing size is %lu, preferred %lu", dwFree,
               dwLen);
        return FALSE;
    }
    if (dwLen) {
        std::memcpy(pOut, pData, dwLen);
        m_Buffer.CommitFillBuffer(dwLen);
    }
    m_ullBytesWritten += dwLen;
    return TRUE;
}

BOOL CTSAnalyzer::FindStream()
{
    if (m_bAnalysed) return TRUE;
    m_bHD = 0;
    bool bDecided = false;
    // The buffer is filled from position 0 and never consumed; a start code needs 4 held bytes.
    const CBUFPOS held = static_cast<CBUFPOS>(m_Buffer.GetByteCount());
    const CBUFPOS scanEnd = held >= 3 ? held - 3 : 0;
    while (!bDecided && m_scanPos < scanEnd) {
        BYTE x = 0;
        CBUFPOS p = 0;
        BOOL bFound = FALSE;
        if (!m_Buffer.SearchStreamId(m_scanPos, static_cast<__int64>(scanEnd - m_scanPos), 0, 0, &x, p, bFound, 1))
            break;  // stopped: scan again from here next time
        if (!bFound) {
            m_scanPos = scanEnd;
            break;
        }
        const bool bAudio = x >= 0xC0 && x <= 0xDF;
        const bool bVideo = x >= 0xE0 && x <= 0xEF;
        if (bAudio || bVideo || x == 0xBD || CTSHeader::IsSequenceInfo(x)) {
            BYTE copy[kCopyLen];
            if (!m_Buffer.CopyBuffer(p, copy, kCopyLen, 1)) {
                m_scanPos = p;  // the bytes behind this start code are still to come
                break;
            }
            if (m_scanType == STREAMTYPE_VIDEO && (x == 0xB3 || x == 0xB8)) {
                CSequenzeReader reader(copy, kCopyLen);
                if (reader.ReadSequenzeHeader()) {
                    CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSAnalyzer::FindStream: Video format is %s",
                           static_cast<LPCTSTR>(CSequenzeReader::GetAspectRatioString(reader.GetAspectRatio())));
                    m_bHD = 0;
                } else {
                    m_bHD = 1;
                }
                bDecided = true;
            } else if (bAudio) {
                m_bHD = 0;
                m_scanType = STREAMTYPE_AUDIO;
                m_byCandidateId = x;
                CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSAnalyzer::FindStream: Audio format is Stereo...");
                bDecided = true;
            } else if (x == 0xBD && copy[15] == 0x77) {
                m_bHD = 0;
                m_bDolbyDigital = 1;
                m_scanType = STREAMTYPE_AUDIO;
                m_byCandidateId = 0xBD;
                bDecided = true;
            } else if (bVideo) {
                ++m_nVideoPES;
                m_scanType = STREAMTYPE_VIDEO;
                m_byCandidateId = x;
                if (m_nVideoPES >= kHDVideoPESCount) {
                    m_bHD = 1;
                    bDecided = true;
                }
            }
        }
        m_scanPos = p + 1;
    }
    m_StreamType = bDecided ? m_scanType : STREAMTYPE_UNKNOWN;
    if (m_StreamType != STREAMTYPE_UNKNOWN) m_byStreamId = m_byCandidateId;
    if (m_bHD) CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSAnalyzer::FindStream: Video Stream (PID=%d) is HD ....", m_nPID);
    m_bAnalysed = m_StreamType == STREAMTYPE_VIDEO || m_StreamType == STREAMTYPE_AUDIO;
    return m_bAnalysed;
}
