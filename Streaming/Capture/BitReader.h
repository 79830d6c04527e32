// CBitReader: reads a memory block most-significant bit first through a 32-bit window.
#pragma once

#include "Afx.h"

class AFX_EXT_CLASS CBitReader : public CObject {
    DECLARE_DYNAMIC(CBitReader)

public:
    CBitReader(void* pBlock, DWORD dwLen);
    ~CBitReader() override;

    void SetData(void* pBlock, DWORD dwLen);
    // The top n bits of the window (n from 1 to 32), nothing consumed.
    DWORD Show_Bits(BYTE n) const;
    // Takes the top n bits (1 to 31) into the value and *pOut; 0 (and *pOut untouched) on failure.
    int Get_Bits(BYTE n, int* pOut);
    // Consumes n bits (0 to 31) and refills; 1 on success.
    int Flush_Buffer(BYTE n);
    // The whole window; then the window is reloaded with the next 4 bytes.
    DWORD Get_Bits32();
    int Flush_Buffer32();
    int IsEOB() const { return m_bEOB; }
    void* GetBuffer() const { return m_pBuffer; }
    DWORD GetBufferLenght() const { return static_cast<DWORD>(m_pEnd - static_cast<const BYTE*>(m_pBuffer)); }

protected:
    CBitReader();
    // Consumes n bits and refills the window; the overflow text is traced when a byte is missing.
    int Consume(BYTE n, const char16_t* pszOverflow);
    // Loads exactly 4 fresh bytes into an empty window.
    int Load32();

    void* m_pBuffer = nullptr;
    const BYTE* m_pData = nullptr;
    const BYTE* m_pEnd = nullptr;
    DWORD m_dwBitCount = 0;
    DWORD m_dwWindow = 0;
    int m_nValue = 0;
    int m_bEOB = 0;
};
