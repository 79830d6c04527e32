#include "TsLoop.h"

#include <algorithm>

namespace {

constexpr std::size_t kPacket = 188;
constexpr uint64_t kClock = 0x200000000ULL;  // 2^33

uint64_t ReadStamp(const unsigned char* p)
{
    return (static_cast<uint64_t>(p[0] & 0x0E) << 29) | (static_cast<uint64_t>(p[1]) << 22) |
           (static_cast<uint64_t>(p[2] & 0xFE) << 14) | (static_cast<uint64_t>(p[3]) << 7) | (p[4] >> 1);
}

void WriteStamp(unsigned char* p, uint64_t v)
{
    p[0] = static_cast<unsigned char>((p[0] & 0xF1) | ((v >> 29) & 0x0E));
    p[1] = static_cast<unsigned char>(v >> 22);
    p[2] = static_cast<unsigned char>((p[2] & 0x01) | ((v >> 14) & 0xFE));
    p[3] = static_cast<unsigned char>(v >> 7);
    p[4] = static_cast<unsigned char>((p[4] & 0x01) | ((v << 1) & 0xFE));
}

bool HasPcr(const unsigned char* p) { return (p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10); }

uint64_t ReadPcr(const unsigned char* p)
{
    return (static_cast<uint64_t>(p[6]) << 25) | (static_cast<uint64_t>(p[7]) << 17) |
           (static_cast<uint64_t>(p[8]) << 9) | (static_cast<uint64_t>(p[9]) << 1) | (p[10] >> 7);
}

void WritePcr(unsigned char* p, uint64_t base)
{
    p[6] = static_cast<unsigned char>(base >> 25);
    p[7] = static_cast<unsigned char>(base >> 17);
    p[8] = static_cast<unsigned char>(base >> 9);
    p[9] = static_cast<unsigned char>(base >> 1);
    p[10] = static_cast<unsigned char>((p[10] & 0x7F) | ((base & 1) << 7));
}

unsigned PidOf(const unsigned char* p) { return ((p[1] & 0x1Fu) << 8) | p[2]; }

// The PES header that begins in this packet (payload unit start), or null. Only stream ids whose
// header carries time stamps: MPEG audio and video, private stream 1.
unsigned char* PesStart(unsigned char* p)
{
    if (!(p[1] & 0x40) || !(p[3] & 0x10)) return nullptr;
    const std::size_t payload = (p[3] & 0x20) ? 5u + p[4] : 4u;
    if (payload + 19 > kPacket) return nullptr;
    unsigned char* pes = p + payload;
    if (pes[0] || pes[1] || pes[2] != 1) return nullptr;
    if (pes[3] != 0xBD && (pes[3] < 0xC0 || pes[3] > 0xEF)) return nullptr;
    return pes;
}

}  // namespace

std::string ShiftTimestamps(std::string ts, uint64_t ticks)
{
    for (std::size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        auto* p = reinterpret_cast<unsigned char*>(&ts[at]);
        if (p[0] != 0x47) continue;
        if (HasPcr(p)) WritePcr(p, (ReadPcr(p) + ticks) % kClock);
        unsigned char* pes = PesStart(p);
        if (!pes) continue;
        if (pes[7] & 0x80) WriteStamp(pes + 9, (ReadStamp(pes + 9) + ticks) % kClock);
        if ((pes[7] & 0xC0) == 0xC0) WriteStamp(pes + 14, (ReadStamp(pes + 14) + ticks) % kClock);
    }
    return ts;
}

TsLoop::TsLoop(const std::string& stream)
{
    std::string copy = stream;
    std::map<unsigned, std::pair<int, int>> cc;  // per PID: first and last counter of a payload
    // per PID, relative to its first stamp (signed: pictures come out of order): the lowest,
    // the highest, and the smallest step between two stamps in a row
    struct Stamps {
        uint64_t first = 0;
        int64_t low = 0, high = 0, last = 0, step = 0;
        int count = 0;
    };
    std::map<unsigned, Stamps> stamps;
    for (std::size_t at = 0; at + kPacket <= copy.size(); at += kPacket) {
        auto* p = reinterpret_cast<unsigned char*>(&copy[at]);
        if (p[0] != 0x47) continue;
        const unsigned pid = PidOf(p);
        if (p[3] & 0x10) {
            auto it = cc.find(pid);
            if (it == cc.end()) it = cc.emplace(pid, std::make_pair(p[3] & 0x0F, 0)).first;
            it->second.second = p[3] & 0x0F;
        }
        if (unsigned char* pes = PesStart(p); pes && (pes[7] & 0x80)) {
            Stamps& s = stamps[pid];
            const uint64_t v = ReadStamp(pes + 9);
            if (s.count++ == 0) s.first = v;
            int64_t rel = static_cast<int64_t>((v + kClock - s.first) % kClock);
            if (rel >= static_cast<int64_t>(kClock / 2)) rel -= static_cast<int64_t>(kClock);
            const int64_t step = rel > s.last ? rel - s.last : s.last - rel;
            if (s.count > 1 && step > 0 && (s.step == 0 || step < s.step)) s.step = step;
            s.low = std::min(s.low, rel);
            s.high = std::max(s.high, rel);
            s.last = rel;
        }
    }
    for (const auto& [pid, firstLast] : cc)
        m_ccStep[pid] = static_cast<unsigned>(firstLast.second + 1 - firstLast.first) & 0x0F;
    // A round lasts until the stream with the longest span would go on: its lowest stamp to its
    // highest and one step more. The others then have a short gap at the seam, none overlaps (the
    // fixtures' PCRs span less than their pictures, so the clock steps forward there a little).
    for (const auto& [pid, s] : stamps) {
        if (s.count < 2) continue;
        const uint64_t span = static_cast<uint64_t>(s.high - s.low + s.step);
        if (span > m_roundTicks) m_roundTicks = span;
    }
}

std::string TsLoop::Round(const std::string& stream, std::size_t round) const
{
    if (round == 0) return stream;
    std::string out = m_roundTicks ? ShiftTimestamps(stream, (m_roundTicks * round) % kClock) : stream;
    for (std::size_t at = 0; at + kPacket <= out.size(); at += kPacket) {
        auto* p = reinterpret_cast<unsigned char*>(&out[at]);
        if (p[0] != 0x47) continue;
        const auto it = m_ccStep.find(PidOf(p));
        if (it == m_ccStep.end()) continue;
        const unsigned cc = (p[3] & 0x0Fu) + static_cast<unsigned>((it->second * (round % 16)) & 0x0F);
        p[3] = static_cast<unsigned char>((p[3] & 0xF0) | (cc & 0x0F));
    }
    return out;
}
