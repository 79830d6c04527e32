// Transport-stream helpers for tests: a copy of a stream whose clocks run on after the original.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The stream with every PCR, PTS and DTS moved on by the ticks (90 kHz): a copy that plays on
// after the original.
inline std::string ShiftTimestamps(std::string ts, uint64_t ticks)
{
    auto shift33 = [ticks](unsigned char* p) {
        uint64_t v = (static_cast<uint64_t>(p[0] & 0x0E) << 29) | (p[1] << 22) | ((p[2] & 0xFE) << 14) | (p[3] << 7) |
                     (p[4] >> 1);
        v = (v + ticks) & 0x1FFFFFFFFULL;
        p[0] = static_cast<unsigned char>((p[0] & 0xF1) | ((v >> 29) & 0x0E));
        p[1] = static_cast<unsigned char>(v >> 22);
        p[2] = static_cast<unsigned char>((p[2] & 0x01) | ((v >> 14) & 0xFE));
        p[3] = static_cast<unsigned char>(v >> 7);
        p[4] = static_cast<unsigned char>((p[4] & 0x01) | ((v << 1) & 0xFE));
    };
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        auto* p = reinterpret_cast<unsigned char*>(&ts[at]);
        size_t payload = 4;
        if (p[3] & 0x20) {
            if (p[4] >= 7 && (p[5] & 0x10)) {
                uint64_t base =
                    (static_cast<uint64_t>(p[6]) << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) | (p[10] >> 7);
                base = (base + ticks) & 0x1FFFFFFFFULL;
                p[6] = static_cast<unsigned char>(base >> 25);
                p[7] = static_cast<unsigned char>(base >> 17);
                p[8] = static_cast<unsigned char>(base >> 9);
                p[9] = static_cast<unsigned char>(base >> 1);
                p[10] = static_cast<unsigned char>((p[10] & 0x7F) | ((base & 1) << 7));
            }
            payload = 5 + p[4];
        }
        if (!(p[1] & 0x40) || payload + 19 > 188) continue;
        unsigned char* pes = p + payload;
        if (pes[0] || pes[1] || pes[2] != 1 || !(pes[3] == 0xBD || pes[3] >= 0xC0)) continue;
        if (pes[7] & 0x80) shift33(pes + 9);
        if ((pes[7] & 0xC0) == 0xC0) shift33(pes + 14);
    }
    return ts;
}
