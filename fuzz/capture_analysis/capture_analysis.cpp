// The stream analysis over the live transport stream's first blocks, for the grab lists a host
// sends: the clock on the video's PID or apart, teletext, with or without the PMT entry.
#include <vector>

#include "FuzzSupport.h"
#include "TSAnalyzerArray.h"

namespace {

void Add(CPIDArray& list, const char16_t* pid, const char16_t* name)
{
    list.Add(new CPID(pid, name, list.GetSize(), 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t selector = fuzz::TakeByte(data, size);
    CPIDArray grab;
    Add(grab, u"256", u"Video");
    Add(grab, u"257", u"Deutsch");
    if (selector & 1) Add(grab, u"256", u"PCR");
    if (selector & 2) Add(grab, u"511", u"PCR");
    if (selector & 4) Add(grab, u"258", u"VTXT");
    if (selector & 8) Add(grab, u"4096", u"pmt");
    CTSAnalyzerArray analysis((selector & 16) ? REC_OUTSTREAM_MP3 : static_cast<tag_rec_outstream>(0), 1 << 20);
    if (selector & 32) analysis.SetPMTPID(4096);
    // whole packets, in blocks of up to seven, as the reader hands them on
    std::vector<BYTE> ts(data, data + size - size % 188);
    int complete = 0;
    for (size_t at = 0; at < ts.size() && !complete; at += 7 * 188) {
        const size_t n = std::min<size_t>(7 * 188, ts.size() - at);
        if (!analysis.FillBuffer(ts.data() + at, static_cast<DWORD>(n), grab, complete)) break;
    }
    analysis.Analyze(grab);
    analysis.IsHD();
    grab.RemovePMT();
    ANALYSE_TS_ARRAY records;
    analysis.GetValidPIDsFromPIDArray(grab, records);
    CUIntArray pids;
    analysis.GetValidPIDsFromPIDArray(grab, pids);
    return 0;
}
