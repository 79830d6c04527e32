/*
 * Lets the player read from a byte ring that another thread fills, and turns the ring's results
 * into UMC status codes. ReadData takes bytes and advances; CacheData only looks ahead, and
 * MovePosition advances afterwards. Abort sets a flag and the signal the ring watches, and the
 * player calls check the flag before and after touching the ring.
 */
#include "CircularDataReader.h"

#include <limits>

IMPLEMENT_DYNAMIC(CCircularDataReader, CAbortable)

DWORD CCircularDataReader::m_dwSleepTimeOut = 50;

CCircularDataReader::CCircularDataReader()
    : CCircularBuffer(DEFAULT_SIZE, DEFAULT_SIZE, DEFAULT_SIZE, m_dwSleepTimeOut, FALSE),
      m_signalFailure(FALSE, TRUE),
      m_signalAbort(FALSE, TRUE)
{
    Construct();
}

CCircularDataReader::CCircularDataReader(DWORD dwBufferSize, DWORD dwSize2, DWORD dwSize3, DWORD dwWaitDelay)
    : CCircularBuffer(dwBufferSize, dwSize2, dwSize3, dwWaitDelay, FALSE),
      m_signalFailure(FALSE, TRUE),
      m_signalAbort(FALSE, TRUE)
{
    Construct();
}

CCircularDataReader::~CCircularDataReader()
{
    // The ring's own destructor wakes and waits for blocked callers; the abort signal it watches
    // must outlive that, so it is detached first.
    CCircularBuffer::SetSignalAbortHandle(nullptr);
}

void CCircularDataReader::Construct()
{
    // Done in the constructor body because the ring, a base class, is built before the signal
    // member exists.
    CCircularBuffer::SetSignalAbortHandle(m_signalAbort);
    CCircularBuffer::SetStartUpWrittenSize(0);
}

UMC::Status CCircularDataReader::Failed()
{
    m_signalFailure.Set();
    return UMC::UMC_ERR_FAILED;
}

int CCircularDataReader::Abort()
{
    int expected = 0;
    // Of several concurrent callers only the one that changes 0 to 1 goes on; the others return at
    // once.
    if (!m_nAbortMark.compare_exchange_strong(expected, 1)) return 0;
    // state first, then the wake-ups, so a woken reader sees it is aborted
    m_nAborted = 1;
    m_signalAbort.Set();
    CCircularBuffer::WakeUp();
    return 0;
}

UMC::Status CCircularDataReader::Close()
{
    Abort();
    CCircularBuffer::SetInterrupted(TRUE);
    return UMC::UMC_OK;
}

void CCircularDataReader::ResetState()
{
    CCircularBuffer::ResetAll();
    CCircularBuffer::SetStartUpWrittenSize(0);
    m_signalAbort.Reset();
    m_signalFailure.Reset();
    m_nAborted = 0;
    m_ullPosition = 0;
}

UMC::Status CCircularDataReader::Init(UMC::DataReaderParams*)
{
    ResetState();
    // Cleared here and not in Reset, so after a Reset alone a second Abort has no effect.
    m_nAbortMark = 0;
    return UMC::UMC_OK;
}

UMC::Status CCircularDataReader::Reset()
{
    ResetState();
    return UMC::UMC_OK;
}

UMC::Status CCircularDataReader::ReadData(void* data, uint32_t* len)
{
    if (m_nAborted) return Failed();
    if (!len) return Failed();
    if (*len == 0) return UMC::UMC_OK;
    // The flag is tested again because an abort may arrive while Read waits; the position then
    // stays as it was.
    if (data && CCircularBuffer::Read(data, *len) && !m_nAborted) {
        m_ullPosition += *len;
        return UMC::UMC_OK;
    }
    return Failed();
}

UMC::Status CCircularDataReader::CacheData(void* data, uint32_t* len, int32_t offset)
{
    if (m_nAborted) return UMC::UMC_ERR_FAILED;
    if (!data || !len || offset < 0) return UMC::UMC_ERR_FAILED;
    const BOOL bCopied = CCircularBuffer::PeekOffsetRead(data, *len, static_cast<DWORD>(offset));
    // Tested before the copy result, so that a peek ended by an abort is not reported as mere lack
    // of data.
    if (m_nAborted) return Failed();
    return bCopied ? UMC::UMC_OK : UMC::UMC_ERR_NOT_ENOUGH_DATA;
}

UMC::Status CCircularDataReader::MovePosition(uint64_t count)
{
    if (m_nAborted) return Failed();
    // The cast below would otherwise cut the count: 2^32 + 1 would commit a single byte.
    if (count > std::numeric_limits<DWORD>::max()) return Failed();
    if (CCircularBuffer::CommitPeekRead(static_cast<DWORD>(count)) && !m_nAborted) {
        m_ullPosition += count;
        return UMC::UMC_OK;
    }
    return Failed();
}

UMC::Status CCircularDataReader::ResetReadPosition()
{
    return CCircularBuffer::SetReadPosition(0) ? UMC::UMC_OK : UMC::UMC_ERR_FAILED;
}
