#include "TSAnalyzer.h"

#include <cstring>

#include "SequenzeReader.h"
#include "TSHeader.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CTSAnalyzer, CObject)

const DWORD CTSAnalyzer::TS_ANALYZE_BUFFER_SIZE = 4194304;

namespace {
// Video PES headers whose payloads never began with an MPEG-2 start code, after which video
// that shows no H.264/HEVC start code either (scrambled, say) is taken for HD: the transport-stream
// recording keeps all of it. Two GOPs of 24 pictures.
const int kUnknownVideoPESCount = 48;
// Payload starts with an H.264/HEVC start code that make the video HD.
const int kHDStartsNeeded = 2;
const DWORD kCopyLen = 16;

// The first start code of a PES payload: +1 MPEG-1/2 (sequence, GOP or picture header), +2 an
// H.264 access-unit delimiter or sequence parameter set or an HEVC one, 0 neither.
int PayloadStartKind(const BYTE* code)
{
    const BYTE x = code[3];
    if (x == 0xB3 || x == 0xB8 || x == 0x00) return 1;
    const BYTE nal = x & 0x1F;
    if ((x & 0x80) == 0 && (nal == 9 || nal == 7)) return 2;
    if ((x == 0x46 || x == 0x40 || x == 0x42) && code[4] == 0x01) return 2;
    return 0;
}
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
    m_posPayload = 0;
    m_nMpeg2Starts = 0;
    m_nHDStarts = 0;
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
        // the first start code of the last video PES payload (a zero byte may lead it)
        const bool bPayloadStart = m_posPayload != 0 && (p == m_posPayload || p == m_posPayload + 1);
        if (m_posPayload != 0 && p >= m_posPayload) m_posPayload = 0;
        if (bAudio || bVideo || x == 0xBD || CTSHeader::IsSequenceInfo(x) || bPayloadStart) {
            BYTE copy[kCopyLen];
            if (!m_Buffer.CopyBuffer(p, copy, kCopyLen, 1)) {
                m_scanPos = p;  // the bytes behind this start code are still to come
                if (bPayloadStart) m_posPayload = p;
                break;
            }
            if (m_scanType == STREAMTYPE_VIDEO && bPayloadStart) {
                const int kind = PayloadStartKind(copy);
                if (kind == 1) ++m_nMpeg2Starts;
                if (kind == 2) ++m_nHDStarts;
            }
            if (m_scanType == STREAMTYPE_VIDEO && x == 0xB3 && m_nCodecHint != CODEC_HD) {
                CSequenzeReader reader(copy, kCopyLen);
                if (reader.ReadSequenzeHeader()) {
                    CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSAnalyzer::FindStream: Video format is %s",
                           static_cast<LPCTSTR>(CSequenzeReader::GetAspectRatioString(reader.GetAspectRatio())));
                    m_bHD = 0;
                } else {
                    // MPEG-2 the PMT names stays SD: the writer waits for a header it can read
                    m_bHD = m_nCodecHint == CODEC_MPEG2 ? 0 : 1;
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
                m_posPayload = p + 9 + copy[8];
                if (m_nCodecHint == CODEC_HD) {
                    m_bHD = 1;
                    bDecided = true;
                }
            }
            // Without the PMT's word, the start codes decide: H.264/HEVC is HD, MPEG-2 waits for
            // its sequence header (one GOP at most).
            if (!bDecided && m_scanType == STREAMTYPE_VIDEO && m_nCodecHint == CODEC_UNKNOWN && m_nMpeg2Starts == 0 &&
                (m_nHDStarts >= kHDStartsNeeded || m_nVideoPES >= kUnknownVideoPESCount)) {
                m_bHD = 1;
                bDecided = true;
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
