// Shared by the capture tests: the transport-stream fixtures, what ffprobe and ts2es say about them,
// and small packet builders.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CoreTools.h"
#include "TestEnv.h"
#include "WinTypes.h"

// ThreadSanitizer makes every memory access several times slower: long runs shorten under it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

inline std::string TsFixture(const std::string& name) { return std::string(QANVIS_TEST_DATA) + "/ts/" + name; }

inline std::vector<BYTE> ReadBytes(const std::string& path)
{
    const std::string s = ReadFile(path);
    return std::vector<BYTE>(s.begin(), s.end());
}

// The command's standard output; the exit status in *pStatus.
inline std::string RunCommand(const std::string& cmd, int* pStatus = nullptr)
{
    std::string out;
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const int st = ::pclose(f);
    if (pStatus) *pStatus = st;
    return out;
}

// The packets of the listed PIDs ("0 17 256 ...") as tstools' filter keeps them; folder takes the
// two work files.
inline std::string TsFilter(const std::string& stream, const std::string& folder, const std::string& pids)
{
    WriteFile(folder + "/filter_in.bin", stream);
    RunCommand("tsfilter.tstools -i '" + folder + "/filter_in.bin' -o '" + folder + "/filter_out.bin' " + pids +
               " 2>/dev/null");
    const std::string out = ReadFile(folder + "/filter_out.bin");
    std::remove((folder + "/filter_in.bin").c_str());
    std::remove((folder + "/filter_out.bin").c_str());
    return out;
}

// One stream as ffprobe reports it.
struct ProbedStream {
    UINT pid = 0;
    std::string codec;
    int width = 0;
    int height = 0;
    std::string aspect;  // display aspect ratio
};

// ffprobe's streams of the file, keyed by PID; *pPcrPid gets the program's PCR PID.
inline std::map<UINT, ProbedStream> ProbeStreams(const std::string& path, UINT* pPcrPid = nullptr)
{
    std::map<UINT, ProbedStream> result;
    // the fixtures do not change while the tests run: ask ffprobe once per file
    static std::map<std::string, std::string> answers;
    auto known = answers.find(path);
    if (known == answers.end())
        known = answers.emplace(path, RunCommand("ffprobe -v error -show_entries "
                                                 "stream=id,codec_name,width,height,display_aspect_ratio:program=pcr_pid "
                                                 "-of flat '" + path + "'")).first;
    const std::string& out = known->second;
    // lines like: streams.stream.0.id="0x100" / programs.program.0.pcr_pid=256
    std::map<std::string, ProbedStream> byIndex;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t eol = out.find('\n', pos);
        if (eol == std::string::npos) eol = out.size();
        const std::string line = out.substr(pos, eol - pos);
        pos = eol + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        if (key.rfind("programs.program.", 0) == 0 && key.find(".pcr_pid") != std::string::npos) {
            if (pPcrPid) *pPcrPid = static_cast<UINT>(std::stoul(value));
            continue;
        }
        if (key.rfind("streams.stream.", 0) != 0) continue;
        const std::string rest = key.substr(15);
        const size_t dot = rest.find('.');
        const std::string index = rest.substr(0, dot), field = rest.substr(dot + 1);
        ProbedStream& s = byIndex[index];
        if (field == "id") s.pid = static_cast<UINT>(std::stoul(value, nullptr, 16));
        else if (field == "codec_name") s.codec = value;
        else if (field == "width") s.width = std::stoi(value);
        else if (field == "height") s.height = std::stoi(value);
        else if (field == "display_aspect_ratio") s.aspect = value;
    }
    for (auto& [index, s] : byIndex) result[s.pid] = s;
    return result;
}

// The elementary stream of one PID as ts2es extracts it.
inline std::vector<BYTE> ExtractES(const std::string& tsPath, UINT pid, const std::string& folder)
{
    const std::string out = folder + "/es_" + std::to_string(pid) + ".bin";
    RunCommand("ts2es -quiet -pid " + std::to_string(pid) + " '" + tsPath + "' '" + out + "' 2>/dev/null");
    return ReadBytes(out);
}

// Start codes 00 00 01 xx of a plain scan: position and id.
inline std::vector<std::pair<ULONGLONG, BYTE>> PlainStartCodes(const std::vector<BYTE>& es)
{
    std::vector<std::pair<ULONGLONG, BYTE>> codes;
    for (size_t i = 0; i + 3 < es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) codes.emplace_back(i, es[i + 3]);
    }
    return codes;
}

// A 188-byte packet: header for the PID with the flags, then the payload (padded with 0xFF).
inline std::vector<BYTE> MakePacket(UINT pid, bool bStart, const std::vector<BYTE>& payload, int adaptation = -1,
                                    BYTE cc = 0)
{
    std::vector<BYTE> p(188, 0xFF);
    p[0] = 0x47;
    p[1] = static_cast<BYTE>((bStart ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    p[2] = static_cast<BYTE>(pid & 0xFF);
    size_t at = 4;
    if (adaptation >= 0) {
        p[3] = static_cast<BYTE>(0x30 | (cc & 0x0F));
        p[4] = static_cast<BYTE>(adaptation);
        at = 5 + static_cast<size_t>(adaptation);
    } else {
        p[3] = static_cast<BYTE>(0x10 | (cc & 0x0F));
    }
    for (size_t i = 0; i < payload.size() && at + i < 188; ++i) p[at + i] = payload[i];
    return p;
}

// A PES header with only a PTS (as broadcast audio carries it): 14 bytes.
inline std::vector<BYTE> PesHeader(BYTE streamId, ULONGLONG pts = 0)
{
    return {0x00, 0x00, 0x01, streamId, 0x00, 0x00, 0x80, 0x80, 0x05,
            static_cast<BYTE>(0x21 | ((pts >> 29) & 0x0E)), static_cast<BYTE>(pts >> 22),
            static_cast<BYTE>(0x01 | ((pts >> 14) & 0xFE)), static_cast<BYTE>(pts >> 7),
            static_cast<BYTE>(0x01 | ((pts << 1) & 0xFE))};
}

// What a live stream would go on with after a fixture, for each (PID, stream id): a PES header
// that ends the last element, then padding that pushes what the demultiplexer stages into the
// rings, and null packets that fill the grabber's last read block.
inline std::string StreamTail(const std::vector<std::pair<UINT, BYTE>>& pids)
{
    std::string out;
    auto add = [&out](const std::vector<BYTE>& p) { out.append(p.begin(), p.end()); };
    for (const auto& [pid, sid] : pids) {
        std::vector<BYTE> head = PesHeader(sid, 0);
        head[5] = 178;
        add(MakePacket(pid, true, head));
        for (int i = 0; i < 200; ++i) add(MakePacket(pid, false, std::vector<BYTE>(184, 0)));
    }
    for (int i = 0; i < 400; ++i) add(MakePacket(0x1FFF, false, {}));
    return out;
}

// What the grabbers post to the UI thread, as the post hook a test installs records it.
class PostLog
{
public:
    using Entry = std::pair<UINT, WPARAM>;
    // Empties the record and makes it the post hook.
    static void Install()
    {
        Clear();
        CoreToolsGuiHooks hooks;
        hooks.postAppThreadMessage = &Record;
        CCoreTools::SetGuiHooks(hooks);
    }
    static BOOL Record(UINT m, WPARAM w, LPARAM)
    {
        std::lock_guard<std::mutex> lk(Lock());
        Store().emplace_back(m, w);
        return TRUE;
    }
    static std::vector<Entry> All()
    {
        std::lock_guard<std::mutex> lk(Lock());
        return Store();
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> lk(Lock());
        Store().clear();
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<Entry>& Store()
    {
        static std::vector<Entry> store;
        return store;
    }
};
