// The transcoder's tests: fixtures, ffprobe's view of a file, and waiting for a job's end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CaptureTestTools.h"
#include "TestEnv.h"
#include "Transcoder.h"
#include "TranscoderJob.h"

inline std::string TranscodeFixture(const std::string& name) { return std::string(QANVIS_TEST_DATA) + "/" + name; }

inline std::string Quoted(const std::string& path)
{
    std::string q = "'";
    for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// ffprobe's sections of a file: "format" once, "stream" once per stream, each as key -> value.
struct Probed {
    std::map<std::string, std::string> format;
    std::vector<std::map<std::string, std::string>> streams;
    bool ok = false;

    const std::map<std::string, std::string>* Stream(const std::string& type) const
    {
        for (const auto& s : streams)
            if (s.count("codec_type") && s.at("codec_type") == type) return &s;
        return nullptr;
    }
    int Count(const std::string& type) const
    {
        int n = 0;
        for (const auto& s : streams) n += s.count("codec_type") && s.at("codec_type") == type;
        return n;
    }
};

inline Probed Probe(const std::string& path)
{
    int status = -1;
    const std::string text = RunCommand(
        "ffprobe -v error -show_format -show_streams -of compact=p=1:nk=0 " + Quoted(path) + " 2>/dev/null", &status);
    Probed p;
    p.ok = status == 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> kv;
        std::istringstream fields(line);
        std::string section, field;
        std::getline(fields, section, '|');
        while (std::getline(fields, field, '|')) {
            const size_t eq = field.find('=');
            if (eq != std::string::npos) kv[field.substr(0, eq)] = field.substr(eq + 1);
        }
        if (section == "format") p.format = kv;
        else if (section == "stream") p.streams.push_back(kv);
    }
    return p;
}

// ffmpeg decodes the whole file without a single complaint.
inline bool DecodesCleanly(const std::string& path, std::string* pErrors = nullptr)
{
    int status = -1;
    const std::string errors =
        RunCommand("ffmpeg -hide_banner -nostdin -v error -i " + Quoted(path) + " -f null - 2>&1", &status);
    if (pErrors) *pErrors = errors;
    return status == 0 && errors.empty();
}

inline double ToDouble(const std::map<std::string, std::string>& kv, const std::string& key)
{
    auto it = kv.find(key);
    if (it == kv.end() || it->second == "N/A" || it->second.empty()) return 0;
    return std::stod(it->second);
}

// Bounded wait for the end of a conversion (the panel looks every 2 s; tests look more often).
template <class Pred> bool WaitFor(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A longer recording made of the SD fixture (stream copy, fast), for runs that must still be
// going when the test acts.
inline std::string LoopedFixture(const std::string& folder, int loops)
{
    const std::string out = folder + "/looped.ts";
    int status = -1;
    RunCommand("ffmpeg -hide_banner -nostdin -v error -y -stream_loop " + std::to_string(loops - 1) + " -i " +
                   Quoted(TranscodeFixture("sd_mpeg2_mp2.ts")) + " -map 0 -c copy " + Quoted(out) + " 2>&1",
               &status);
    return status == 0 ? out : std::string();
}

inline CStreamInfo OfferedFormat(UINT nSystemType)
{
    CStreamInfoArray infos;
    CStreamInfoArray::GetDefaultStreamInfos(infos);
    for (INT_PTR i = 0; i < infos.GetCount(); ++i)
        if (infos[i].GetSystemStreamType() == nSystemType) return infos[i];
    ADD_FAILURE() << "no offered format of system type " << nSystemType;
    return CStreamInfo();
}

inline CString Wide(const std::string& s) { return CString(TextConv::FromUtf8(s)); }
