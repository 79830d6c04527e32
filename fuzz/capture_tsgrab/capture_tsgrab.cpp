// The transport-stream grabber end to end, without a socket: the input is the stream the receiver
// sends, read in the grabber's blocks; the first byte picks the recording's format and grab list,
// unless it is a sync byte: a plain stream (the fixtures) is recorded in every format.
// Every format is written into a scratch folder, whose size is bounded by the input's: a writer
// that sends packs without data fills disks.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CaptureFuzz.h"
#include "Convert.h"
#include "TSGrab.h"
#include "Trace.h"

namespace {

class MemoryGrab : public CTSGrab {
public:
    using CTSGrab::CTSGrab;
    std::vector<BYTE> m_input;

    BOOL OpenStream(CWSASocket&, LPCTSTR, LPCTSTR, LPCTSTR, int, int, int, LPCTSTR, LPCTSTR, DWORD, int,
                    LPCTSTR) override
    {
        return TRUE;
    }

protected:
    void WaitForSetUp()
    {
        for (int i = 0; i < 5000 && !m_bParseEnabled && !m_bReaderStop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The socket reader's block handling, fed from memory; the end is the stream's end.
    UINT ReadStreamTS() override
    {
        const DWORD n = TS_READ_SIZE_TV;
        CReaderState& state = BeginReader(m_bICam, n);
        state.bCloseFile = true;
        // the receiver's first bytes come after the start has seen its reader run
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<BYTE>& block = state.block;
        DWORD& offset = state.offset;
        DWORD remaining = n;
        size_t at = 0;
        while (!m_bReaderStop && at < m_input.size()) {
            const DWORD take = static_cast<DWORD>(std::min<size_t>(remaining, m_input.size() - at));
            std::memcpy(block.data() + offset, m_input.data() + at, take);
            at += take;
            offset += take;
            remaining -= take;
            if (remaining > 0) break;
            offset = 0;
            remaining = n;
            if (RealignBlock(block.data(), n, offset, remaining, u"not sync", CTRACE_LEVEL_DUMP, nullptr)) continue;
            const int analysed = state.bAnalyseDone;
            if (!ProcessBlock(block.data(), n, state)) break;
            // A receiver's stream goes on while the start sets the recording up: the rest waits for it.
            if (!analysed && state.bAnalyseDone) WaitForSetUp();
        }
        if (state.bAnalyseDone) WaitForSetUp();
        if (!state.bAnalyseDone) m_signalAnalyseFailed.Set();
        // the stream's end: the routine hands the rest to the recording
        m_bEndRequested = 1;
        m_bReaderStop = 1;
        return 0;
    }
};

}  // namespace

namespace {

void RecordOnce(const uint8_t* data, size_t size, uint8_t selector)
{
    fuzz::ScratchRecording scratch(size);
    if (!scratch.IsOpen()) return;
    {
        CPIDArray pids;
        fuzz::CaptureGrabList(pids, selector);
        const CString file = scratch.File();
        CSignal terminated(FALSE, TRUE);
        MemoryGrab grab(0, nullptr, nullptr, pids, file, 0x7F000001u, u"", u"", 80, nullptr, terminated, u"stream", 1,
                        0, 300, 0, u"", u"", 0, 0, 0);
        // played on as a receiver loops a short clip, so that the analysis and the recording both
        // get their share
        while (size > 0 && grab.m_input.size() < fuzz::kPlayedBytes)
            grab.m_input.insert(grab.m_input.end(), data, data + size);
        if (grab.StartRecord(nullptr, ~0ULL, fuzz::CaptureFormat(selector))) WaitForSingleSignal(terminated, 20000);
        grab.StopRecord();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::CaptureTraces();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::RecordSelected(data, size, RecordOnce);
    return 0;
}
