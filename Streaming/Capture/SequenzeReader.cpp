/*
 * Parses an MPEG video sequence header out of a memory block and converts PES time stamps to
 * numbers and text. A caller sets the block, lets ReadSequenzeHeader find and read the header,
 * then asks the getters, which give -1 until a header has been read. The stored values are written
 * and read under one lock, while the bit position is not covered by it.
 */
#include "SequenzeReader.h"

#include <cmath>
#include <cstdio>

#include "Trace.h"

IMPLEMENT_DYNAMIC(CSequenzeReader, CBitReader)

const char16_t* const CSequenzeReader::m_szAspectRatio[5] = {u"unkown", u"1:1", u"4:3", u"16:9", u"2.21:1"};

namespace {
const DWORD kSequenceHeaderCode = 0x000001B3;
}

CSequenzeReader::CSequenzeReader(void* pBlock, DWORD dwLen)
    : CBitReader(pBlock, dwLen), m_signalLock(FALSE, TRUE), m_lock(m_signalLock)
{
}

CSequenzeReader::~CSequenzeReader() = default;

void CSequenzeReader::SetData(void* pBlock, DWORD dwLen)
{
    CBitReader::SetData(pBlock, dwLen);
    m_nWidth = m_nHeight = m_nAspectRatio = m_nFrameRateCode = -1;
    m_nBitRateValue = m_nVBVBufferSize = m_nConstrainedParameterFlag = -1;
}

// The value comes in by reference so that it is read under the lock, not while the argument is
// evaluated. -1 also stands for a lock that could not be taken.
int CSequenzeReader::Get(const int& value) const
{
    if (!m_lock.Lock()) return -1;
    const int v = value;
    m_lock.Unlock();
    return v;
}

int CSequenzeReader::NextStartCode()
{
    if (!Flush_Buffer(static_cast<BYTE>(m_dwBitCount & 7))) return 0;
    while (!m_bEOB) {
        // The prefix is only looked at, not consumed, so the next 32-bit read returns the whole
        // start code.
        if ((m_dwWindow >> 8) == 0x000001) return 1;
        if (!Consume(8, u"Buffer overflow!!!\n")) return 0;
    }
    return 0;
}

int CSequenzeReader::ReadSequenzeHeader()
{
    if (!NextStartCode()) return 0;
    // Only the first start code found is tested: another one ends the call with 0 instead of
    // searching on.
    if (Get_Bits32() != kSequenceHeaderCode || m_bEOB) return 0;
    // The fields are gathered locally and stored once all are read, so a header cut short leaves
    // the members as they were.
    int v[8] = {};
    static const BYTE widths[8] = {12, 12, 4, 4, 18, 1, 10, 1};
    for (int i = 0; i < 8; ++i) {
        if (!Get_Bits(widths[i], &v[i]) || m_bEOB) return 0;
    }
    if (!m_lock.Lock()) return 0;
    m_nWidth = v[0];
    m_nHeight = v[1];
    m_nAspectRatio = v[2];
    m_nFrameRateCode = v[3];
    m_nBitRateValue = v[4];
    // v[5] is the marker bit
    m_nVBVBufferSize = v[6];
    m_nConstrainedParameterFlag = v[7];
    m_lock.Unlock();
    return 1;
}

CString CSequenzeReader::GetAspectRatioString(int nCode)
{
    // A code outside 0 to 4, such as the -1 of an unread header, falls back to entry 0.
    return CString(m_szAspectRatio[nCode >= 0 && nCode <= 4 ? nCode : 0]);
}

int CSequenzeReader::IsValidAspectRatioInformation() const
{
    const int code = GetAspectRatio();
    return code >= 1 && code <= 4 ? 1 : 0;
}

int CSequenzeReader::GetPTS(const BYTE* pPES, DWORD dwLen, double* pPTS)
{
    // The block must begin at the PES start code, which is not checked; bit 0x80 of byte 7 says
    // that a PTS is present.
    if (!pPES || dwLen < 16 || !(pPES[7] & 0x80)) return 0;
    // The shifts drop the marker bits: 21 00 05 BF 21 gives 65536 + 24448 + 16 = 90000.
    const ULONGLONG pts = (static_cast<ULONGLONG>((pPES[9] >> 1) & 0x07) << 30) |
                          (static_cast<ULONGLONG>(pPES[10]) << 22) | (static_cast<ULONGLONG>(pPES[11] >> 1) << 15) |
                          (static_cast<ULONGLONG>(pPES[12]) << 7) | static_cast<ULONGLONG>(pPES[13] >> 1);
    if (pPTS) *pPTS = static_cast<double>(pts);
    return 1;
}

CString CSequenzeReader::PTSToString(double pts) { return CString(::PTSToString(pts)); }

int CSequenzeReader::TraceSequenze()
{
    const BYTE* p = static_cast<const BYTE*>(m_pBuffer);
    const DWORD len = GetBufferLenght();
    for (DWORD i = 0; p && i < len; ++i) CTRACE(u"0x%x ", static_cast<UINT>(p[i]));
    double pts = 0;
    if (GetPTS(p, len, &pts)) CTRACE(CTRACE_LEVEL_PROGRESS, u"PTS = %s\n", ::PTSToString(pts));
    CTRACE(CTRACE_LEVEL_PROGRESS, u"\nWidth = %d, Height = %d\nAspect Ratio = %s\n\n", GetWidth(), GetHeight(),
           static_cast<LPCTSTR>(GetAspectRatioString()));
    return 1;
}

const WCHAR* PTSToString(double pts)
{
    // one buffer per thread: callers on different stream threads never overwrite each other
    thread_local WCHAR text[50];
    const bool negative = pts < 0;
    const double magnitude = std::isnan(pts) ? 0.0 : std::fabs(pts);
    const ULONGLONG ticks = magnitude >= 18446744073709551615.0 ? ~0ULL : static_cast<ULONGLONG>(magnitude);
    // 900 ticks make a hundredth of a second: 329535000 ticks give 366150, printed as 1:01:01.50.
    const ULONGLONG h = ticks / 900;
    char narrow[50];
    std::snprintf(narrow, sizeof narrow, negative ? "-%4llu:%d%d:%d%d.%d%d" : " %4llu:%d%d:%d%d.%d%d", static_cast<unsigned long long>(h / 360000),
                  static_cast<int>((h / 60000) % 6), static_cast<int>((h / 6000) % 10),
                  static_cast<int>((h / 1000) % 6), static_cast<int>((h / 100) % 10),
                  static_cast<int>((h / 10) % 10), static_cast<int>(h % 10));
    int i = 0;
    for (; narrow[i] && i < 49; ++i) text[i] = static_cast<WCHAR>(narrow[i]);
    text[i] = 0;
    return text;
}
