// Test helper: where a recording of a program stream was stopped its last picture may be cut;
// everything before its last pack that starts a sequence header is whole and must decode cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The program stream (4096-byte packs, one PES packet right after each pack header) up to its last
// pack whose video payload begins with a sequence header. Empty when there is no such pack after
// the first.
inline std::vector<uint8_t> UpToLastSequenceStart(const std::vector<uint8_t>& ps)
{
    for (size_t at = ps.size() / 4096 * 4096; at >= 2 * 4096; at -= 4096) {
        const uint8_t* p = &ps[at - 4096];
        const uint8_t* pes = p + 14;
        if (pes[3] != 0xE0) continue;
        const uint8_t* es = pes + 9 + pes[8];
        if (es[0] == 0 && es[1] == 0 && es[2] == 1 && es[3] == 0xB3) return {ps.begin(), ps.begin() + (at - 4096)};
    }
    return {};
}
