// CTSAnalyzer: collects the payload of one PID of the live transport stream and decides from its
// MPEG start codes what the PID carries (video, HD video, audio, AC3).
#pragma once

#include "Afx.h"
#include "CaptureTypes.h"
#include "cbuffer.h"

struct AFX_EXT_CLASS _tagAnalyseTS {
    _tagStreamType m_StreamType = STREAMTYPE_UNKNOWN;
    UINT m_nPID = 0xFFFFFFFF;
    BYTE m_byStreamId = 0;

    _tagAnalyseTS() = default;
    _tagAnalyseTS(_tagStreamType type, UINT nPID, BYTE byStreamId) : m_StreamType(type), m_nPID(nPID), m_byStreamId(byStreamId) {}
};

class AFX_EXT_CLASS ANALYSE_TS_ARRAY : public CArray<_tagAnalyseTS, _tagAnalyseTS> {};

class AFX_EXT_CLASS CTSAnalyzer : public CObject {
    DECLARE_DYNAMIC(CTSAnalyzer)

public:
    static const DWORD TS_ANALYZE_BUFFER_SIZE;

    explicit CTSAnalyzer(DWORD dwBufferSize = TS_ANALYZE_BUFFER_SIZE, UINT nPID = 0xFFFFFFFF, HSIGNAL hAbort = nullptr);
    ~CTSAnalyzer() override;
    CTSAnalyzer(const CTSAnalyzer&) = delete;
    CTSAnalyzer& operator=(const CTSAnalyzer&) = delete;

    // Stores payload of this PID; once analysed it is only counted. FALSE when it does not fit.
    BOOL WriteToBuffer(const BYTE* pData, DWORD dwLen);
    // Decides the stream kind from the payload held so far; TRUE when analysed. Never waits: a
    // start code whose bytes are not all there yet leaves the stream undecided for the next call,
    // which goes on where this one stopped.
    BOOL FindStream();

    BOOL IsValidStream() const;
    BOOL IsVideoStream() const { return m_StreamType == STREAMTYPE_VIDEO; }
    BOOL IsAudioStream() const { return m_StreamType == STREAMTYPE_AUDIO; }
    BOOL IsPMTStream() const { return m_StreamType == STREAMTYPE_PMT; }
    BOOL IsPCRStream() const { return m_StreamType == STREAMTYPE_PCR; }
    BOOL IsNetworkStream() const { return m_StreamType == STREAMTYPE_NETWORK; }
    BOOL IsDolbyDigital() const { return m_StreamType == STREAMTYPE_AUDIO && m_bDolbyDigital; }
    int IsHD() const { return m_bHD; }
    int IsAnalysed() const { return m_bAnalysed; }
    BYTE GetSID() const { return m_byStreamId; }
    UINT GetPID() const { return m_nPID; }
    _tagStreamType GetStreamType() const { return m_StreamType; }
    ULONGLONG GetBytesWritten() const { return m_ullBytesWritten; }
    void SetStreamType(_tagStreamType type) { m_StreamType = type; }
    void SetAnalysed(int bAnalysed) { m_bAnalysed = bAnalysed; }
    // What the PMT says the PID carries: 1 MPEG-1/2 video (SD), 2 H.264/HEVC (HD), 0 not known.
    // Known, it decides SD or HD; otherwise the start codes behind the PES headers do.
    enum { CODEC_UNKNOWN = 0, CODEC_MPEG2 = 1, CODEC_HD = 2 };
    void SetCodecHint(int hint) { m_nCodecHint = hint; }
    void ResetAnalyzed();
    __int64 GetBufferSize() const { return m_Buffer.GetByteCount(); }
    // Frees the payload memory; the analyser only counts from then on.
    void CleanAnalyseBuffer() { m_Buffer.ClearBuffer(); }

private:
    ULONGLONG m_ullBytesWritten = 0;
    int m_bHD = 1;
    int m_bAnalysed = 0;
    BYTE m_byStreamId = 0;
    CBuffer m_Buffer;
    _tagStreamType m_StreamType = STREAMTYPE_UNKNOWN;
    UINT m_nPID;
    int m_bDolbyDigital = 0;
    HSIGNAL m_hAbort;

    // Where the start-code scan goes on, and what it has seen up to there.
    CBUFPOS m_scanPos = 0;
    int m_nVideoPES = 0;
    _tagStreamType m_scanType = STREAMTYPE_UNKNOWN;
    BYTE m_byCandidateId = 0;
    int m_nCodecHint = CODEC_UNKNOWN;
    // Where the payload of the last video PES header begins (0: none pending), and what the
    // first start codes of the payloads said.
    CBUFPOS m_posPayload = 0;
    int m_nMpeg2Starts = 0;
    int m_nHDStarts = 0;
};
