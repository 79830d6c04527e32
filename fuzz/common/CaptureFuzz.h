// What the grabber fuzz targets share: the grab list and format a selector byte picks, the
// scratch folder a recording is written into with its bound, and the entry that records a plain
// stream (a fixture) in every format.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CaptureTypes.h"
#include "Convert.h"
#include "FuzzSupport.h"
#include "PIDArray.h"
#include "Trace.h"

namespace fuzz {

// A short clip is played on, looped, to this many bytes, as a receiver would, so that the
// analysis and the recording both get their share.
inline constexpr size_t kPlayedBytes = 1200000;

inline tag_rec_outstream CaptureFormat(uint8_t selector)
{
    static const int kFormats[] = {REC_OUTSTREAM_MPG, REC_OUTSTREAM_MPV_MPA, REC_OUTSTREAM_MP3, REC_OUTSTREAM_TS};
    return static_cast<tag_rec_outstream>(kFormats[selector & 3]);
}

// The fixtures' PIDs: video 256, MP2 257, AC-3 258 (bit 8), PMT 4096; bit 4 adds the clock on the
// video's PID.
inline void CaptureGrabList(CPIDArray& pids, uint8_t selector)
{
    pids.Add(new CPID(u"256", u"Video", 0, 0));
    pids.Add(new CPID(u"257", u"Deutsch", 1, 0));
    if (selector & 4) pids.Add(new CPID(u"256", u"PCR", 0, 0));
    if (selector & 8) pids.Add(new CPID(u"258", u"Dolby Digital", 2, 1));
    pids.Add(new CPID(u"4096", u"pmt", 0, 0));
}

// A scratch folder for one recording: its files' base name, and on leaving its removal, after a
// check of what was written. Every pack carries stream data and begins at a start code at most:
// at most one 4096-byte pack per four input bytes. A writer sending packs without data has no bound.
class ScratchRecording {
public:
    explicit ScratchRecording(size_t inputSize) : m_inputSize(inputSize)
    {
        char folderTemplate[] = "/tmp/qanvis-fuzz-XXXXXX";
        if (::mkdtemp(folderTemplate)) m_folder = folderTemplate;
    }
    ~ScratchRecording()
    {
        if (m_folder.empty()) return;
        uintmax_t written = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) written += entry.file_size();
        std::filesystem::remove_all(m_folder);
        if (written > 1024 * static_cast<uintmax_t>(std::max(m_inputSize, kPlayedBytes)) + 1048576) std::abort();
    }
    ScratchRecording(const ScratchRecording&) = delete;
    ScratchRecording& operator=(const ScratchRecording&) = delete;

    bool IsOpen() const { return !m_folder.empty(); }
    CString File() const { return CString(TextConv::FromUtf8(m_folder + "/Film").c_str()); }

private:
    size_t m_inputSize;
    std::string m_folder;
};

// QANVIS_TRACE_STDERR shows the grabber's traces of a replay.
inline void CaptureTraces()
{
    if (std::getenv("QANVIS_TRACE_STDERR")) KernwerkSetTraceLevel(CTRACE_LEVEL_ALL);
}

// A plain stream (its first byte a sync byte) is recorded in every format; otherwise the first
// byte is the selector.
template <typename Record> void RecordSelected(const uint8_t* data, size_t size, Record record)
{
    if (size > 0 && data[0] == 0x47) {
        for (uint8_t format = 0; format < 4; ++format) record(data, size, format);
        return;
    }
    const uint8_t selector = TakeByte(data, size);
    record(data, size, selector);
}

}  // namespace fuzz
