// CSequenzeReader: finds the MPEG video sequence header in a block and keeps its values; also
// reads the PTS of a PES header. PTSToString gives the text form of a 90 kHz time stamp.
#pragma once

#include "BitReader.h"
#include "CString.h"
#include "Signal.h"
#include "SignalSimpleMutex.h"

class AFX_EXT_CLASS CSequenzeReader : public CBitReader {
    DECLARE_DYNAMIC(CSequenzeReader)

public:
    CSequenzeReader(void* pBlock, DWORD dwLen);
    ~CSequenzeReader() override;

    void SetData(void* pBlock, DWORD dwLen);
    // Byte-aligns, then advances to the next 00 00 01 prefix; 1 when found.
    int NextStartCode();
    // 1 when a sequence header was read and its values stored.
    int ReadSequenzeHeader();

    int GetWidth() const { return Get(m_nWidth); }
    int GetHeight() const { return Get(m_nHeight); }
    int GetAspectRatio() const { return Get(m_nAspectRatio); }
    int GetFrameRateCode() const { return Get(m_nFrameRateCode); }
    int GetBitRateValue() const { return Get(m_nBitRateValue); }
    int GetVBVBufferSize() const { return Get(m_nVBVBufferSize); }
    int GetConstrainedParamaterFlag() const { return Get(m_nConstrainedParameterFlag); }

    CString GetAspectRatioString() const { return GetAspectRatioString(GetAspectRatio()); }
    static CString GetAspectRatioString(int nCode);
    int IsValidAspectRatioInformation() const;

    // The PTS of a PES header in 90 kHz ticks; 0 when the header is short or carries none.
    static int GetPTS(const BYTE* pPES, DWORD dwLen, double* pPTS);
    static CString PTSToString(double pts);
    int TraceSequenze();

protected:
    static const char16_t* const m_szAspectRatio[5];

private:
    int Get(const int& value) const;

    CSignal m_signalLock;
    mutable CSignalSimpleMutex m_lock;
    int m_nWidth = -1;
    int m_nHeight = -1;
    int m_nAspectRatio = -1;
    int m_nFrameRateCode = -1;
    int m_nBitRateValue = -1;
    int m_nVBVBufferSize = -1;
    int m_nConstrainedParameterFlag = -1;
};

// The time stamp as " hhhh:mm:ss.hh" ("-" in front when negative). The text lives in a buffer of
// the calling thread, valid until that thread's next call.
AFX_EXT_CLASS const WCHAR* PTSToString(double pts);
