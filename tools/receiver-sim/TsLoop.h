// A transport stream played over and over the way a receiver sends a channel that runs on: each
// round follows the one before without a seam, its clocks (PCR, PTS, DTS) moved on by the rounds
// played so far and each PID's continuity counter going on from where the last round left it.
// The stream must end where it may be joined again (the fixtures end after a whole picture and
// begin with a sequence header or key frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// The stream with every PCR, PTS and DTS moved on by the ticks (90 kHz), modulo 2^33.
std::string ShiftTimestamps(std::string ts, uint64_t ticks);

class TsLoop {
public:
    explicit TsLoop(const std::string& stream);

    // The 90 kHz ticks one round lasts: the longest span of one PID's time stamps and one step
    // more (0 when no PID has two).
    uint64_t RoundTicks() const { return m_roundTicks; }
    // `stream` played as round `round` (0: as it is). `stream` may be the looped stream or a
    // PID-filtered copy of it: counters are kept per PID.
    std::string Round(const std::string& stream, std::size_t round) const;

private:
    uint64_t m_roundTicks = 0;
    std::map<unsigned, unsigned> m_ccStep;  // per PID: how far its counter moves in one round
};
