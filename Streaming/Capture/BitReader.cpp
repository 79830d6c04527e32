/*
 * Reads bits from a block that is referenced, not copied, so it must outlive the reader. SetData
 * leaves the window empty; a flush call has to load it before Show_Bits or Get_Bits can deliver
 * data.
 */
#include "BitReader.h"

#include "Trace.h"

IMPLEMENT_DYNAMIC(CBitReader, CObject)

CBitReader::CBitReader() = default;

CBitReader::CBitReader(void* pBlock, DWORD dwLen) { SetData(pBlock, dwLen); }

CBitReader::~CBitReader() = default;

void CBitReader::SetData(void* pBlock, DWORD dwLen)
{
    m_pBuffer = pBlock;
    m_pData = static_cast<const BYTE*>(pBlock);
    m_pEnd = pBlock ? m_pData + dwLen : nullptr;
    m_dwBitCount = 0;
    m_dwWindow = 0;
    m_nValue = 0;
    m_bEOB = 0;
}

DWORD CBitReader::Show_Bits(BYTE n) const
{
    // The two early returns keep the shift count between 1 and 31; shifting a 32-bit value by 32
    // is undefined.
    if (n == 0) return 0;
    if (n >= 32) return m_dwWindow;
    return m_dwWindow >> (32 - n);
}

int CBitReader::Consume(BYTE n, const char16_t* pszOverflow)
{
    if (n > 31) return 0;
    m_dwBitCount = n <= m_dwBitCount ? m_dwBitCount - n : 0;
    m_dwWindow = n ? m_dwWindow << n : m_dwWindow;
    if (!m_pData || !m_pEnd || m_pData == m_pEnd) return 0;
    // Refills while a whole byte fits: from 32 valid bits, n = 5 leaves 27 and reads nothing,
    // while n = 8 leaves 24 and reads one byte at shift 0.
    while (m_dwBitCount <= 24) {
        if (m_pData >= m_pEnd) {
            m_bEOB = 1;
            CTRACE(pszOverflow);
            return 0;
        }
        m_dwWindow |= static_cast<DWORD>(*m_pData++) << (24 - m_dwBitCount);
        m_dwBitCount += 8;
    }
    return 1;
}

int CBitReader::Get_Bits(BYTE n, int* pOut)
{
    if (n < 1 || n > 31) return 0;
    // Taken before Consume, which shifts these bits out of the window.
    const int value = static_cast<int>(Show_Bits(n));
    if (!Consume(n, u"Buffer Overflow!!!\n")) return 0;
    m_nValue = value;
    if (pOut) *pOut = value;
    return 1;
}

int CBitReader::Flush_Buffer(BYTE n) { return Consume(n, u"Buffer overflow!!!\n"); }

int CBitReader::Load32()
{
    m_dwBitCount = 0;
    m_dwWindow = 0;
    for (int i = 0; i < 4; ++i) {
        if (!m_pData || m_pData >= m_pEnd) {
            m_bEOB = 1;
            CTRACE(u"BufferOverflow\n");
            return 0;
        }
        m_dwWindow |= static_cast<DWORD>(*m_pData++) << (24 - m_dwBitCount);
        m_dwBitCount += 8;
    }
    return 1;
}

DWORD CBitReader::Get_Bits32()
{
    const DWORD old = m_dwWindow;
    m_nValue = static_cast<int>(old);
    Load32();
    return old;
}

int CBitReader::Flush_Buffer32()
{
    if (!m_pData || !m_pEnd || m_pData == m_pEnd) return 0;
    return Load32();
}
