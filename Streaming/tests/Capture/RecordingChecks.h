// What the capture tests ask of a recording: ffprobe's streams, a clean decode by ffmpeg, the decoded
// frames' hashes, and the payload of the program-stream packs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ProgramStreamCut.h"
#include "CaptureTestTools.h"

inline std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t eol = s.find('\n', pos);
        if (eol == std::string::npos) eol = s.size();
        out.push_back(s.substr(pos, eol - pos));
        pos = eol + 1;
    }
    return out;
}

// The hashes of the decoded video frames, in order.
inline std::vector<std::string> FrameHashes(const std::string& path)
{
    std::vector<std::string> h;
    for (const std::string& line : Lines(RunCommand("ffmpeg -v error -i '" + path + "' -map 0:v:0 -f framemd5 - 2>/dev/null"))) {
        if (line.empty() || line[0] == '#') continue;
        h.push_back(line.substr(line.rfind(',') + 1));
    }
    return h;
}

inline bool IsContiguousPart(const std::vector<std::string>& part, const std::vector<std::string>& whole)
{
    if (part.empty()) return false;
    return std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

// The PES payload of every pack of one stream id (sub-stream for 0xBD), walking the packs: each
// must begin at a multiple of 4096 and its PES packet must end the pack exactly.
inline std::vector<BYTE> PackPayload(const std::vector<BYTE>& ps, BYTE sid, bool* pWellFormed)
{
    std::vector<BYTE> out;
    bool ok = ps.size() % 4096 == 0 && !ps.empty();
    for (size_t at = 0; ok && at < ps.size(); at += 4096) {
        const BYTE* p = &ps[at];
        if (!(p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA)) {
            ok = false;
            break;
        }
        size_t h = 14;
        if (p[h + 3] == 0xBB) h += 6 + ((p[h + 4] << 8) | p[h + 5]);
        const BYTE* pes = p + h;
        const size_t len = (pes[4] << 8) | pes[5];
        if (h + 6 + len != 4096) {
            ok = false;
            break;
        }
        if (pes[3] != (sid >= 0x80 && sid < 0xA0 ? 0xBD : sid)) continue;
        size_t payload = h + 9 + pes[8];
        if (pes[3] == 0xBD) {
            if (p[payload] != sid) continue;
            payload += 4;
        }
        out.insert(out.end(), p + payload, p + 4096);
    }
    if (pWellFormed) *pWellFormed = ok;
    return out;
}

// Runs of zero bytes before a start code made two long: stuffing is allowed to differ.
inline std::vector<BYTE> NormaliseStuffing(const std::vector<BYTE>& es)
{
    std::vector<BYTE> out;
    out.reserve(es.size());
    size_t i = 0;
    while (i < es.size()) {
        if (es[i] == 0) {
            size_t j = i;
            while (j < es.size() && es[j] == 0) ++j;
            if (j - i >= 2 && j < es.size() && es[j] == 1) {
                out.push_back(0);
                out.push_back(0);
            } else if (j == es.size()) {
                // trailing stuffing of the last pack
            } else {
                out.insert(out.end(), j - i, 0);
            }
            i = j;
        } else {
            out.push_back(es[i++]);
        }
    }
    return out;
}

inline bool Contains(const std::vector<BYTE>& whole, const std::vector<BYTE>& part)
{
    return !part.empty() && std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

// Whether ffprobe lists a stream with this id and codec.
inline bool HasStream(const std::string& probe, const std::string& id, const std::string& codec)
{
    for (const std::string& line : Lines(probe)) {
        const bool idInside = line.find("|id=" + id + "|") != std::string::npos;
        const bool idAtEnd = line.size() >= id.size() + 4 &&
                             line.compare(line.size() - id.size() - 4, std::string::npos, "|id=" + id) == 0;
        if ((idInside || idAtEnd) && line.find("codec_name=" + codec + "|") != std::string::npos) return true;
    }
    return false;
}

inline std::string Probe(const std::string& path)
{
    return RunCommand("ffprobe -v error -show_entries stream=id,codec_name,display_aspect_ratio -of compact '" + path +
                      "' 2>&1");
}

// Decodes without a single error. The recording is cut off where the test stopped feeding, so the
// last audio frame may be incomplete: the final 0.3 s are left out (unless bCutOff is false).
inline bool DecodesClean(const std::string& path, bool bVideoOnly = false, bool bCutOff = true)
{
    int st = 0;
    const std::string duration = RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'");
    const double seconds = duration.empty() ? 0 : std::atof(duration.c_str());
    const std::string limit = bCutOff && seconds > 0.6 ? " -t " + std::to_string(seconds - 0.3) : "";
    const std::string cmd = "ffmpeg -v error -xerror -i '" + path + "'" + limit + (bVideoOnly ? " -map 0:v" : "") +
                            " -f null - 2>&1";
    std::string err = RunCommand(cmd, &st);
    if (bVideoOnly) {
        // probing the input decodes some audio too; its complaints do not count here
        std::string kept;
        for (const std::string& line : Lines(err))
            if (line.find("[mp2 @") == std::string::npos && line.find("[ac3 @") == std::string::npos) kept += line;
        err = kept;
    }
    if (st != 0 || !err.empty()) ADD_FAILURE() << path << " (status " << st << "): " << err;
    return st == 0 && err.empty();
}

// mpegdemux finds one pack at every multiple of 4096, one PES packet right after each pack header
// (after the system header in the first pack), and exactly one system header. The caller makes
// sure mpegdemux is there (install-deps installs it).
inline void ExpectMpegDemuxFindsEveryPack(const std::string& path)
{
    const std::vector<BYTE> ps = ReadBytes(path);
    ASSERT_GT(ps.size(), 20u);
    const size_t systemHeader = ps[17] == 0xBB ? 6u + ((ps[18] << 8) | ps[19]) : 0u;
    const std::string list = RunCommand("mpegdemux -c -l '" + path + "' 2>&1");
    size_t packets = 0;
    std::map<std::string, size_t> summary;
    for (const std::string& line : Lines(list)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (line.find("sid=") != std::string::npos) {
            const unsigned long long at = std::stoull(line.substr(0, colon), nullptr, 16);
            EXPECT_EQ(packets == 0 ? 14u + systemHeader : 14u, at % 4096) << line;
            EXPECT_EQ(packets, at / 4096) << line;
            ++packets;
        } else {
            const std::string key = line.substr(0, colon);
            if (key == "Packs" || key == "Packets" || key == "System headers")
                summary[key] = std::stoul(line.substr(colon + 1));
        }
    }
    EXPECT_EQ(ps.size() / 4096, summary["Packs"]) << list.substr(0, 2000);
    EXPECT_EQ(ps.size() / 4096, summary["Packets"]);
    EXPECT_EQ(1u, summary["System headers"]);
    EXPECT_EQ(ps.size() / 4096, packets);
}
