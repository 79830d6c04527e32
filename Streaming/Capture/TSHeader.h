// CTSHeader: the decoded 4-byte header of one 188-byte transport-stream packet, with a first guess
// of what the packet's payload carries.
#pragma once

#include "Afx.h"
#include "CaptureTypes.h"

class AFX_EXT_CLASS CTSHeader : public CObject {
    DECLARE_DYNAMIC(CTSHeader)

public:
    static const BYTE m_SyncFlag;
    static const BYTE m_PackageLength;

    CTSHeader();
    CTSHeader(const CTSHeader& src);
    CTSHeader& operator=(const CTSHeader& src);
    ~CTSHeader() override;
    // Same PID.
    bool operator==(const CTSHeader& other) const { return m_nPID == other.m_nPID; }

    // Decodes one packet; reads bytes 0 to 7.
    void Decode(const BYTE* pPacket);

    BOOL IsSync() const { return m_bySyncByte == m_SyncFlag; }
    BOOL HasPayload() const { return m_byAdaptionFieldControl == 1 || m_byAdaptionFieldControl == 3; }
    UINT GetPID() const { return m_nPID; }
    BYTE GetSyncByte() const { return m_bySyncByte; }
    BYTE GetErrorTransportIndicator() const { return m_byTransportErrorIndicator; }
    BYTE GetPayloadStartIndicator() const { return m_byPayloadUnitStartIndicator; }
    BYTE GetTransportPriority() const { return m_byTransportPriority; }
    BYTE GetTransportScramblingControl() const { return m_byTransportScramblingControl; }
    BYTE GetAdaptionFieldControl() const { return m_byAdaptionFieldControl; }
    BYTE GetContinuityCounter() const { return m_byContinuityCounter; }
    BYTE GetAdaptationFieldLen() const { return m_byAdaptationFieldLength; }
    BYTE GetSID() const { return m_byStreamId; }
    _tagStreamType GetStreamType() const { return m_StreamType; }
    void SetStreamType(_tagStreamType type) { m_StreamType = type; }
    BOOL IsAudioStream() const { return m_StreamType == STREAMTYPE_AUDIO; }
    BOOL IsVideoStream() const { return m_StreamType == STREAMTYPE_VIDEO; }
    BOOL IsAC3() const { return m_bAC3; }
    BOOL HasSequenceInfo() const { return m_StreamType == STREAMTYPE_SEQUENCE_INFO; }
    BOOL IsSequenceStart() const { return m_bSequenceStart; }
    static BOOL IsSequenceInfo(BYTE id) { return id == 0xB3 || id == 0xB8 || id == 0x00; }

    // Where the payload begins in the packet and how long it is; FALSE when the packet carries
    // none or its adaptation field leaves no room for one (a damaged length).
    BOOL GetPayload(DWORD& dwStart, DWORD& dwLen) const;

private:
    void CopyFrom(const CTSHeader& src);

    int m_bSequenceStart = 0;
    int m_bAC3 = 0;
    BYTE m_byStreamId = 0;
    BYTE m_byAdaptationFieldLength = 0;
    _tagStreamType m_StreamType = STREAMTYPE_UNKNOWN;
    BYTE m_bySyncByte = 0;
    BYTE m_byTransportErrorIndicator = 0;
    BYTE m_byPayloadUnitStartIndicator = 0;
    BYTE m_byTransportPriority = 0;
    UINT m_nPID = 0;
    BYTE m_byTransportScramblingControl = 0;
    BYTE m_byAdaptionFieldControl = 0;
    BYTE m_byContinuityCounter = 0;
};

// Owns its headers.
class AFX_EXT_CLASS CTSHeaderArray : public CArray<CTSHeader*, CTSHeader*> {
public:
    CTSHeaderArray() = default;
    CTSHeaderArray(const CTSHeaderArray&) = delete;
    CTSHeaderArray& operator=(const CTSHeaderArray&) = delete;
    ~CTSHeaderArray() override;

    CTSHeader* FindTSHeader(const CTSHeader& header) const;
    void RemoveAll();
};
