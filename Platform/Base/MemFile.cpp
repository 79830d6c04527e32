/*
 * Implements the file interface over one block of memory, with the position, the content length
 * and the buffer capacity kept as separate numbers. Write and SetLength ask GrowFile for room
 * before they touch the buffer, while Seek only moves the position, even past the content. Attach
 * closes the file before it borrows a buffer, and m_bAutoDelete records whether Close has to free
 * the block.
 */
#include "MemFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

IMPLEMENT_DYNAMIC(CMemFile, CFile)

CMemFile::CMemFile(UINT nGrowBytes)
    : m_nGrowBytes(nGrowBytes), m_nPosition(0), m_nBufferSize(0), m_nFileSize(0), m_lpBuffer(nullptr), m_bAutoDelete(TRUE)
{
}

CMemFile::CMemFile(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) : CMemFile(nGrowBytes)
{
    Attach(lpBuffer, nBufferSize, nGrowBytes);
}

// During destruction virtual calls stop at CMemFile, so a derived class with its own Free must
// call Close in its own destructor.
CMemFile::~CMemFile() { Close(); }

void CMemFile::Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes)
{
    // Must run before the new values are set, since Close resets them and turns a zero grow step
    // into 1024.
    Close();
    m_lpBuffer = lpBuffer;
    m_nBufferSize = lpBuffer ? nBufferSize : 0;
    m_nGrowBytes = nGrowBytes;
    m_nFileSize = nGrowBytes == 0 ? m_nBufferSize : 0;
    m_nPosition = 0;
    m_bAutoDelete = FALSE;
}

BYTE* CMemFile::Detach()
{
    BYTE* p = m_lpBuffer;
    m_lpBuffer = nullptr;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
    m_bAutoDelete = TRUE;
    return p;
}

BYTE* CMemFile::Alloc(SIZE_T nBytes) { return static_cast<BYTE*>(std::malloc(nBytes)); }
BYTE* CMemFile::Realloc(BYTE* lpMem, SIZE_T nBytes) { return static_cast<BYTE*>(std::realloc(lpMem, nBytes)); }
void CMemFile::Free(BYTE* lpMem) { std::free(lpMem); }

void CMemFile::GrowFile(SIZE_T dwNewLen)
{
    if (dwNewLen <= m_nBufferSize) return;
    if (m_nGrowBytes == 0) AfxThrowMemoryException();
    SIZE_T size = m_nBufferSize;
    // Capacity rises in whole steps: from 0 with a step of 1024, a request for 1500 bytes gives
    // 2048. The wrap check ends the loop when the sum passes SIZE_MAX.
    while (size < dwNewLen) {
        SIZE_T next = size + m_nGrowBytes;
        if (next < size) AfxThrowMemoryException();
        size = next;
    }
    BYTE* p = m_lpBuffer ? Realloc(m_lpBuffer, size) : Alloc(size);
    if (!p) AfxThrowMemoryException();
    m_lpBuffer = p;
    m_nBufferSize = size;
}

UINT CMemFile::Read(void* lpBuf, UINT nCount)
{
    if (nCount == 0 || m_nPosition >= m_nFileSize) return 0;
    if (!lpBuf) AfxThrowInvalidArgException();
    SIZE_T n = m_nFileSize - m_nPosition;
    if (n > nCount) n = nCount;
    std::memcpy(lpBuf, m_lpBuffer + m_nPosition, n);
    m_nPosition += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* lpBuf, UINT nCount)
{
    if (nCount == 0) return;
    if (!lpBuf) AfxThrowInvalidArgException();
    SIZE_T end = m_nPosition + nCount;
    if (end < m_nPosition) AfxThrowMemoryException();
    // Room is made before position or length change, so a failed growth leaves both as they were.
    GrowFile(end);
    // A gap left by a seek beyond the end reads as zeros.
    if (m_nPosition > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize);
    std::memcpy(m_lpBuffer + m_nPosition, lpBuf, nCount);
    m_nPosition = end;
    if (end > m_nFileSize) m_nFileSize = end;
}

ULONGLONG CMemFile::Seek(LONGLONG lOff, UINT nFrom)
{
    LONGLONG base = nFrom == begin ? 0 : nFrom == current ? static_cast<LONGLONG>(m_nPosition)
                                     : nFrom == end       ? static_cast<LONGLONG>(m_nFileSize)
                                                          : -1;
    if (base < 0) AfxThrowFileException(CFileException::badSeek, EINVAL, m_strFileName);
    if (lOff > 0 && lOff > INT64_MAX - base) AfxThrowFileException(CFileException::badSeek, EINVAL, m_strFileName);
    LONGLONG pos = base + lOff;
    if (pos < 0) AfxThrowFileException(CFileException::badSeek, EINVAL, m_strFileName);
    m_nPosition = static_cast<SIZE_T>(pos);
    return m_nPosition;
}

void CMemFile::SetLength(ULONGLONG dwNewLen)
{
    if (dwNewLen > SIZE_MAX) AfxThrowMemoryException();
    SIZE_T n = static_cast<SIZE_T>(dwNewLen);
    if (n > m_nFileSize) {
        GrowFile(n);
        std::memset(m_lpBuffer + m_nFileSize, 0, n - m_nFileSize);
    }
    // Shrinking keeps the capacity; bytes cut off here are zeroed if the file is lengthened again.
    m_nFileSize = n;
    if (m_nPosition > n) m_nPosition = n;
}

void CMemFile::Close()
{
    if (m_lpBuffer && m_bAutoDelete) Free(m_lpBuffer);
    m_lpBuffer = nullptr;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
    // A fixed buffer's zero step must not outlive it, or the closed file could not grow a buffer
    // of its own.
    m_nGrowBytes = m_nGrowBytes ? m_nGrowBytes : 1024;
    m_bAutoDelete = TRUE;
}
