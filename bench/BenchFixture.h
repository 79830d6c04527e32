// The capture benches' long fixture and the timing of the tools they are measured against.
//
// The fixture is one minute of an SD channel at a broadcast rate (MPEG-2 video at 4 Mbit/s on PID
// 0x100, MP2 at 192 kbit/s on 0x101, AC-3 at 448 kbit/s on 0x102, PMT on 0x1000), about 36 MB. It
// is made by ffmpeg on first use and kept in the build tree (QANVIS_BENCH_CACHE), never committed.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace BenchFixture {

inline const char* const kMakeSd60 =
    "ffmpeg -hide_banner -loglevel error -y -flags +bitexact -fflags +bitexact"
    " -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000"
    " -f lavfi -i sine=frequency=880:sample_rate=48000 -t 60"
    " -map 0:v -map 1:a -map 2:a -c:v mpeg2video -threads 2 -b:v 4M -minrate 4M -maxrate 4M -bufsize 1835k"
    " -g 12 -aspect 4:3 -c:a:0 mp2 -b:a:0 192k -c:a:1 ac3 -b:a:1 448k"
    " -streamid 0:0x100 -streamid 1:0x101 -streamid 2:0x102 -mpegts_pmt_start_pid 0x1000";

// The path of the one-minute fixture, made when missing; empty when ffmpeg cannot make it.
inline std::string Sd60()
{
    const std::string dir = QANVIS_BENCH_CACHE;
    const std::string path = dir + "/sd60.ts";
    if (std::filesystem::exists(path)) return path;
    std::filesystem::create_directories(dir);
    const std::string part = path + ".part";
    if (std::system((std::string(kMakeSd60) + " -f mpegts '" + part + "'").c_str()) != 0) return {};
    std::filesystem::rename(part, path);
    return path;
}

// The first `bytes` of a file (whole packets), written beside it once.
inline std::string Head(const std::string& path, size_t bytes)
{
    bytes -= bytes % 188;
    const std::string out = path + "." + std::to_string(bytes) + ".ts";
    if (std::filesystem::exists(out) && std::filesystem::file_size(out) == bytes) return out;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> data(bytes);
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    std::ofstream(out, std::ios::binary).write(data.data(), in.gcount());
    return out;
}

inline std::vector<unsigned char> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> data(std::filesystem::file_size(path));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

struct Cost {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds
    bool ok = true;
    Cost& operator+=(const Cost& o)
    {
        wall += o.wall;
        cpu += o.cpu;
        ok = ok && o.ok;
        return *this;
    }
};

inline double ChildrenCpu()
{
    rusage ru{};
    ::getrusage(RUSAGE_CHILDREN, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

inline double ProcessCpu()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A shell command's wall time and the CPU time of everything it ran.
inline Cost RunCommand(const std::string& cmd)
{
    Cost c;
    const double cpu0 = ChildrenCpu();
    const auto t0 = std::chrono::steady_clock::now();
    c.ok = std::system(cmd.c_str()) == 0;
    c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    c.cpu = ChildrenCpu() - cpu0;
    return c;
}

// A tool's steady cost per byte, its start-up cancelled: the cost of the long input less that of
// the short one, over the bytes between them.
struct Rate {
    double mbPerSecond = 0;     // wall
    double mbPerCpuSecond = 0;  // user + system
};

inline Rate Steady(const Cost& longRun, const Cost& shortRun, size_t longBytes, size_t shortBytes)
{
    Rate r;
    const double mb = static_cast<double>(longBytes - shortBytes) / 1e6;
    const double wall = longRun.wall - shortRun.wall;
    const double cpu = longRun.cpu - shortRun.cpu;
    r.mbPerSecond = wall > 0 ? mb / wall : 0;
    r.mbPerCpuSecond = cpu > 0 ? mb / cpu : 0;
    return r;
}

inline double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace BenchFixture
