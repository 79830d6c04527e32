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
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "Convert.h"
#include "FuzzSupport.h"
#include "TSGrab.h"
#include "Trace.h"

namespace {

const size_t kPlayedBytes = 1200000;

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
        CReaderState state(m_ReaderPIDArray, m_bICam);
        const DWORD n = TS_READ_SIZE_TV;
        // the receiver's first bytes come after the start has seen its reader run
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<BYTE> block(n);
        DWORD offset = 0, remaining = n;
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
        m_bEndRequested = 1;
        m_bReaderStop = 1;
        EndRecordingInput(block.data(), offset, state);
        m_bStop = 1;
        m_Thread.SetSignalThreadStop(FALSE);
        return 0;
    }
};

}  // namespace

namespace {

void RecordOnce(const uint8_t* data, size_t size, uint8_t selector)
{
    static const int kFormats[] = {REC_OUTSTREAM_MPG, REC_OUTSTREAM_MPV_MPA, REC_OUTSTREAM_MP3, REC_OUTSTREAM_TS};
    char folderTemplate[] = "/tmp/qanvis-fuzz-XXXXXX";
    if (!::mkdtemp(folderTemplate)) return;
    const std::string folder = folderTemplate;
    {
        CPIDArray pids;
        pids.Add(new CPID(u"256", u"Video", 0, 0));
        pids.Add(new CPID(u"257", u"Deutsch", 1, 0));
        if (selector & 4) pids.Add(new CPID(u"256", u"PCR", 0, 0));
        if (selector & 8) pids.Add(new CPID(u"258", u"Dolby Digital", 2, 1));
        pids.Add(new CPID(u"4096", u"pmt", 0, 0));
        const CString file = CString(TextConv::FromUtf8(folder + "/Film").c_str());
        CSignal terminated(FALSE, TRUE);
        MemoryGrab grab(0, nullptr, nullptr, pids, file, 0x7F000001u, u"", u"", 80, nullptr, terminated, u"stream", 1,
                        0, 300, 0, u"", u"", 0, 0, 0);
        // played on as a receiver loops a short clip, so that the analysis and the recording both
        // get their share
        while (size > 0 && grab.m_input.size() < kPlayedBytes)
            grab.m_input.insert(grab.m_input.end(), data, data + size);
        if (grab.StartRecord(nullptr, ~0ULL, static_cast<tag_rec_outstream>(kFormats[selector & 3])))
            WaitForSingleSignal(terminated, 20000);
        grab.StopRecord();
    }
    uintmax_t written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) written += entry.file_size();
    std::filesystem::remove_all(folder);
    // Every pack carries stream data, and a pack begins at a start code at most: at most one
    // 4096-byte pack per four input bytes. A writer sending packs without data has no bound.
    if (written > 1024 * static_cast<uintmax_t>(std::max<size_t>(size, kPlayedBytes)) + 1048576) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // QANVIS_TRACE_STDERR shows the grabber's traces of a replay
    if (std::getenv("QANVIS_TRACE_STDERR")) KernwerkSetTraceLevel(CTRACE_LEVEL_ALL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == 0x47) {
        for (uint8_t format = 0; format < 4; ++format) RecordOnce(data, size, format);
        return 0;
    }
    const uint8_t selector = fuzz::TakeByte(data, size);
    RecordOnce(data, size, selector);
    return 0;
}
