// One elementary stream of a recording: payload bytes into its ring, its element list's parser,
// and the packer, until the stream has ended. A pack is only ever made with stream data in it,
// so the packs may not outnumber the input's bytes.
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "Propack.h"
#include "Signal.h"
#include "pesstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t selector = fuzz::TakeByte(data, size);
    const bool video = selector & 1;
    CSignal stop(FALSE, TRUE);
    CTSStream stream(video ? 0x100 : 0x101, video ? 0xE0 : ((selector & 2) ? 0xBD : 0xC0), stop, nullptr,
                     video ? STREAMTYPE_VIDEO : STREAMTYPE_AUDIO, nullptr);
    stream.GetBuffer()->SetTimeOut(2000);
    stream.GetXList()->SetTimeOut(2000);
    if (!stream.StartStreaming(0)) return 0;
    std::vector<BYTE> bytes(data, data + size);
    for (size_t at = 0; at < bytes.size(); at += 184)
        stream.WriteToBuffer(bytes.data() + at, static_cast<DWORD>(std::min<size_t>(184, bytes.size() - at)));
    stream.EndOfInput();
    CPropack pack;
    size_t packs = 0;
    if (selector & 4) {
        std::vector<BYTE> chunk(65536);
        while (stream.FillRawAudio(chunk.data()) > 0 || !stream.IsDrained()) {
            if (++packs > size + 2) std::abort();  // more pieces than bytes: a stream that never ends
            if (WaitForSingleSignal(stop, 0) == WAIT_OBJECT_0) break;
            WaitForSingleSignal(stream.GetElementSignal(), 50);
        }
    } else {
        for (;;) {
            pack.Reset();
            stream.FillPropack(&pack);
            if (pack.GetLen() == 0) break;
            if (++packs > size + 2) std::abort();  // a pack without data: the disk would fill
        }
    }
    stream.StopStreaming();
    return 0;
}
