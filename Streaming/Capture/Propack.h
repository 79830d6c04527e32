// CPropack: one 4096-byte program-stream pack (pack header, then one PES packet) and the wanted
// system clock reference at which the multiplexer should send it.
#pragma once

#include "Afx.h"
#include "Collections.h"
#include "Signal.h"
#include "list.h"

const int MPLEX_RATE = 10080000;
const int VIDEO_FORERUN = 18000;
const int AUDIO_FORERUN = 4500;
// 90 kHz ticks one 4096-byte pack takes at MPLEX_RATE
const double PROPACK_TICKS = 4096.0 * 90000.0 / 1260000.0;

class AFX_EXT_CLASS CPropack : public CObject {
    DECLARE_DYNAMIC(CPropack)

public:
    static const int MaxProPackLength = 4096;
    static const BYTE a_proheader[14];

    CPropack();
    ~CPropack() override;
    CPropack(const CPropack&) = delete;
    CPropack& operator=(const CPropack&) = delete;

    BYTE* GetBuffer() { return m_buffer; }
    BYTE* GetCurrent() { return m_pCurrent; }
    __int64 GetLen() const { return static_cast<__int64>(m_ullLength); }
    __int64 GetRestLen() const { return MaxProPackLength - (m_pCurrent - m_buffer); }
    void CommitLen(DWORD n) { m_pCurrent += n; }
    void SetSrcWanted(double scr) { m_dSrcWanted = scr; }
    double GetSrcWanted() const { return m_dSrcWanted; }
    void SetStartFlag(_tagSTARTFLAG f) { m_StartFlag = f; }
    _tagSTARTFLAG GetStartFlag() const { return m_StartFlag; }
    // The aspect code of the sequence header the pack begins with; -1 for other packs.
    void SetAspect(int code) { m_nAspect = code; }
    int GetAspect() const { return m_nAspect; }
    // A pack whose stream has ended holds nothing to send.
    void SetEmpty() { m_ullLength = 0; }
    void FillSrc(double scr);
    void Reset();

    // The 5-byte PTS field (prefix 0x21) of a time stamp reduced to 33 bits.
    static void WritePts(BYTE* p, double pts);
    // A time stamp brought into 0 .. 2^33 - 1 and cut to a whole number.
    static ULONGLONG Clock33(double v);

private:
    BYTE m_buffer[MaxProPackLength];
    BYTE* m_pCurrent;
    ULONGLONG m_ullLength = MaxProPackLength;
    double m_dSrcWanted = 0;
    _tagSTARTFLAG m_StartFlag = STARTFLAG_OTHER;
    int m_nAspect = -1;
    CSignal m_signal;
};

class AFX_EXT_CLASS CPropackArray : public CObject {
    DECLARE_DYNAMIC(CPropackArray)

public:
    CPropackArray() = default;
    ~CPropackArray() override { RemoveAll(); }
    CPropackArray(const CPropackArray&) = delete;
    CPropackArray& operator=(const CPropackArray&) = delete;

    INT_PTR Add(CPropack* p);
    CPropack* operator[](INT_PTR i) const;
    INT_PTR GetSize() const { return m_arr.GetSize(); }
    void RemoveAll();

private:
    CArray<CPropack*, CPropack*> m_arr;
};
