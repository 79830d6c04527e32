// The bridge between a grabber and the player: a byte ring that the grabber's reader thread writes
// into and the player reads through the data-reader interface; Abort ends every blocked call.
#pragma once

#include <atomic>

#include "Abortable.h"
#include "CircularBuffer.h"
#include "Signal.h"
#include "UmcDataReader.h"

class AFX_EXT_CLASS CCircularDataReader : public CCircularBuffer, public CAbortable, public UMC::DataReader {
    DECLARE_DYNAMIC(CCircularDataReader)

public:
    static constexpr DWORD DEFAULT_SIZE = 8388608;
    // The ring's wait step in ms.
    static DWORD m_dwSleepTimeOut;

    CCircularDataReader();
    CCircularDataReader(DWORD dwBufferSize, DWORD dwSize2, DWORD dwSize3, DWORD dwWaitDelay);
    ~CCircularDataReader() override;

    // IAbortable: ends blocked ring calls; every later player call gives -999 until Init or Reset.
    // Acts once until the next Init. Always 0.
    int Abort() override;
    bool IsAborted() override { return m_nAborted != 0; }

    UMC::Status Init(UMC::DataReaderParams* pParams) override;
    UMC::Status Close() override;
    UMC::Status Reset() override;
    UMC::Status ReadData(void* data, uint32_t* len) override;
    // Counts above 2^32 - 1 are refused: the ring can commit 32 bits at a time only.
    UMC::Status MovePosition(uint64_t count) override;
    UMC::Status CacheData(void* data, uint32_t* len, int32_t offset) override;
    uint64_t GetPosition() override { return m_ullPosition; }
    uint64_t GetSize() override { return 0; }
    UMC::Status SetPosition(double) override { return UMC::UMC_ERR_NOT_IMPLEMENTED; }
    UMC::Status ResetReadPosition() override;

    // Set whenever a player call ended with -999 after it started.
    HSIGNAL GetFailureSignal() const { return m_signalFailure; }
    HSIGNAL GetAbortSignal() const { return m_signalAbort; }

private:
    void Construct();
    UMC::Status Failed();
    void ResetState();

    std::atomic<int> m_nAbortMark{0};
    CSignal m_signalFailure;
    CSignal m_signalAbort;
    std::atomic<int> m_nAborted{0};
    std::atomic<uint64_t> m_ullPosition{0};
};
