/*
 * Decodes the header of a 188-byte transport-stream packet into fields and guesses from one
 * further byte whether the payload is audio, video or sequence data. Decode fills the object, and
 * GetPayload then works from the stored adaptation fields alone, so it needs a Decode first. The
 * array owns heap-allocated headers and looks them up by PID.
 */
#include "TSHeader.h"

IMPLEMENT_DYNAMIC(CTSHeader, CObject)

const BYTE CTSHeader::m_SyncFlag = 0x47;
const BYTE CTSHeader::m_PackageLength = 188;

CTSHeader::CTSHeader() = default;

// Fields that CopyFrom leaves out start at zero here, whereas an assignment keeps the target's old
// values.
CTSHeader::CTSHeader(const CTSHeader& src) : CObject() { CopyFrom(src); }

CTSHeader& CTSHeader::operator=(const CTSHeader& src)
{
    if (&src != this) CopyFrom(src);
    return *this;
}

CTSHeader::~CTSHeader() = default;

void CTSHeader::CopyFrom(const CTSHeader& src)
{
    // stream id, AC3 flag and sequence start describe one packet's payload and stay
    m_bySyncByte = src.m_bySyncByte;
    m_byTransportErrorIndicator = src.m_byTransportErrorIndicator;
    m_byPayloadUnitStartIndicator = src.m_byPayloadUnitStartIndicator;
    m_byTransportPriority = src.m_byTransportPriority;
    m_nPID = src.m_nPID;
    m_byTransportScramblingControl = src.m_byTransportScramblingControl;
    m_byAdaptionFieldControl = src.m_byAdaptionFieldControl;
    m_byContinuityCounter = src.m_byContinuityCounter;
    m_StreamType = src.m_StreamType;
    m_byAdaptationFieldLength = src.m_byAdaptationFieldLength;
}

void CTSHeader::Decode(const BYTE* p)
{
    m_bySyncByte = p[0];
    m_byTransportErrorIndicator = (p[1] >> 7) & 1;
    m_byPayloadUnitStartIndicator = (p[1] >> 6) & 1;
    m_byTransportPriority = (p[1] >> 5) & 1;
    // The PID has 13 bits: p[1] = 0x41 and p[2] = 0x00 give 0x100, with the unit start bit set.
    m_nPID = (static_cast<UINT>(p[1] & 0x1F) << 8) | p[2];
    // Masked but not shifted, so the values are 0, 0x40, 0x80 or 0xC0.
    m_byTransportScramblingControl = p[3] & 0xC0;
    m_byAdaptionFieldControl = (p[3] >> 4) & 3;
    m_byContinuityCounter = p[3] & 0x0F;
    m_byAdaptationFieldLength = m_byAdaptionFieldControl == 3 ? p[4] : 0;

    const BYTE b = p[7];
    if (IsSequenceInfo(b) && m_byAdaptionFieldControl == 1) {
        m_byStreamId = b;
        m_StreamType = STREAMTYPE_SEQUENCE_INFO;
        return;
    }
    // A continuation packet keeps the type and id from this object's previous decode.
    if (!m_byPayloadUnitStartIndicator) return;
    m_byStreamId = b;
    if ((b >= 0xC0 && b <= 0xDF) || b == 0xBD) {
        m_StreamType = STREAMTYPE_AUDIO;
        m_bAC3 = b == 0xBD;
    } else if (b >= 0xE0 && b <= 0xEF) {
        m_StreamType = STREAMTYPE_VIDEO;
    } else {
        m_byStreamId = 0;
        m_StreamType = STREAMTYPE_UNKNOWN;
        m_bAC3 = 0;
    }
}

BOOL CTSHeader::GetPayload(DWORD& dwStart, DWORD& dwLen) const
{
    switch (m_byAdaptionFieldControl) {
    case 1:
        dwStart = 4;
        break;
    case 3:
        // the length byte itself comes first, so a field of length 0 still moves the payload by one
        if (m_byAdaptationFieldLength > 182) return FALSE;
        // Length 7 gives start 12 and 176 payload bytes; the largest accepted, 182, leaves one
        // byte.
        dwStart = 5u + m_byAdaptationFieldLength;
        break;
    default:
        return FALSE;
    }
    dwLen = m_PackageLength - dwStart;
    return TRUE;
}

CTSHeaderArray::~CTSHeaderArray() { RemoveAll(); }

CTSHeader* CTSHeaderArray::FindTSHeader(const CTSHeader& header) const
{
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        CTSHeader* p = GetAt(i);
        if (p && *p == header) return p;
    }
    return nullptr;
}

void CTSHeaderArray::RemoveAll()
{
    // The base class drops only the pointers, so the headers are deleted first.
    for (INT_PTR i = 0; i < GetSize(); ++i) delete GetAt(i);
    CArray<CTSHeader*, CTSHeader*>::RemoveAll();
}
