/*
 * Lays out the fixed header of an MPEG program-stream pack and writes 33-bit, 90 kHz clock values
 * into it and into PES headers. Reset puts the template header back and sets the write position
 * behind it, while FillSrc changes only bytes 4 to 9, so the clock can be stamped after the
 * payload is in place. CPropackArray owns its packs and deletes them.
 */
#include "Propack.h"

#include <cmath>
#include <cstring>

IMPLEMENT_DYNAMIC(CPropack, CObject)
IMPLEMENT_DYNAMIC(CPropackArray, CObject)

// pack start code, SCR 0 with its markers, mux rate 25200 with markers, no stuffing
const BYTE CPropack::a_proheader[14] = {0x00, 0x00, 0x01, 0xBA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x89, 0xC3, 0x00};

CPropack::CPropack() : m_signal(FALSE, TRUE)
{
    std::memset(m_buffer, 0, sizeof m_buffer);
    Reset();
}

CPropack::~CPropack() = default;

void CPropack::Reset()
{
    // The packers write every byte of a pack they hand out, its padding included: only the pack
    // header is laid down again.
    std::memcpy(m_buffer, a_proheader, sizeof a_proheader);
    m_pCurrent = m_buffer + sizeof a_proheader;
    m_ullLength = MaxProPackLength;
    m_StartFlag = STARTFLAG_OTHER;
    m_nAspect = -1;
}

ULONGLONG CPropack::Clock33(double v)
{
    const double wrap = 8589934592.0;
    if (!(v >= 0)) return 0;  // negative and NaN
    // One subtraction covers the first wrap: 8589934592 becomes 0, and 8589934591.5 becomes -0.5,
    // which the cast cuts to 0.
    if (v > wrap - 1) v -= wrap;
    if (v > wrap - 1) v = std::fmod(v, wrap);
    return static_cast<ULONGLONG>(v);
}

void CPropack::FillSrc(double scr)
{
    const ULONGLONG s = Clock33(scr);
    BYTE* b = m_buffer;
    // Marker bits split the clock: 90000 (one second) gives 44 00 16 FC 84 01.
    b[4] = static_cast<BYTE>(0x44 | (((s >> 30) & 0x07) << 3) | ((s >> 28) & 0x03));
    b[5] = static_cast<BYTE>((s >> 20) & 0xFF);
    b[6] = static_cast<BYTE>((((s >> 15) & 0x1F) << 3) | 0x04 | ((s >> 13) & 0x03));
    b[7] = static_cast<BYTE>((s >> 5) & 0xFF);
    b[8] = static_cast<BYTE>(((s & 0x1F) << 3) | 0x04);
    b[9] = 0x01;
}

void CPropack::WritePts(BYTE* p, double pts)
{
    const ULONGLONG v = Clock33(pts);
    // 90000 gives 21 00 05 BF 21.
    p[0] = static_cast<BYTE>(0x21 | (((v >> 30) & 0x07) << 1));
    p[1] = static_cast<BYTE>((v >> 22) & 0xFF);
    p[2] = static_cast<BYTE>((((v >> 15) & 0x7F) << 1) | 1);
    p[3] = static_cast<BYTE>((v >> 7) & 0xFF);
    p[4] = static_cast<BYTE>(((v & 0x7F) << 1) | 1);
}

INT_PTR CPropackArray::Add(CPropack* p)
{
    return m_arr.Add(p);
}

CPropack* CPropackArray::operator[](INT_PTR i) const
{
    return m_arr.GetAt(i);
}

void CPropackArray::RemoveAll()
{
    for (INT_PTR i = 0; i < m_arr.GetSize(); ++i) delete m_arr.GetAt(i);
    m_arr.RemoveAll();
}
