// The player's tests: a fixture fed into a circular data reader by a grabber-like thread, a sink
// that tells how much sound it holds, and the oracles (ffprobe, ffmpeg's reference pictures, the
// tone's frequency).
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AVPlayer.h"
#include "CaptureTestTools.h"
#include "CircularDataReader.h"

// The player's own fixtures, else the capture tests' streams.
inline std::string PlayerFixture(const std::string& name)
{
    const std::string own = std::string(QANVIS_TEST_DATA) + "/" + name;
    if (std::filesystem::exists(own)) return own;
    return std::string(QANVIS_SOURCE_DIR) + "/Streaming/tests/data/ts/" + name;
}

// A grabber stand-in: writes the whole file into the reader from its own thread, as the grabber's
// reader thread does, and ends when the reader is aborted.
class FeedingReader {
public:
    explicit FeedingReader(const std::string& file) : m_bytes(ReadBytes(file)) { m_reader.Init(nullptr); }
    ~FeedingReader()
    {
        m_reader.Abort();
        if (m_thread.joinable()) m_thread.join();
    }
    void Start()
    {
        m_thread = std::thread([this] {
            for (size_t at = 0; at < m_bytes.size(); at += 1316) {
                const DWORD n = static_cast<DWORD>(std::min<size_t>(1316, m_bytes.size() - at));
                if (!m_reader.Write(m_bytes.data() + at, n)) break;
            }
        });
    }
    void Join()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    CCircularDataReader& Reader() { return m_reader; }

    // The live window's part of the start: reader, abortable and the abort signal that ends reads.
    void Configure(CAVPlayer& player)
    {
        player.SetAVResyncTimeout(2000);
        player.SetAbortSignal(m_reader.GetAbortSignal());
        player.SetDataReader(&m_reader, &m_reader);
        player.SetAVSync(TRUE);
        player.SetUseSelecetdAVInfo(TRUE);
    }

private:
    std::vector<BYTE> m_bytes;
    CCircularDataReader m_reader;
    std::thread m_thread;
};

// A WAV file sink whose fill level and sound a test can wait for.
class CountingWaveSink : public CWaveFileSink {
public:
    explicit CountingWaveSink(const std::string& path) : CWaveFileSink(path) {}
    bool Open(int sampleRate, int channels) override
    {
        const bool ok = CWaveFileSink::Open(sampleRate, channels);
        std::lock_guard<std::mutex> g(m_lock);
        m_rate = sampleRate;
        m_channels = channels;
        m_left.clear();  // the file's data starts anew too
        return ok;
    }
    bool Write(const int16_t* samples, int frames) override
    {
        const bool ok = CWaveFileSink::Write(samples, frames);
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_frames += frames;
            for (int i = 0; i < frames && m_channels > 0; ++i) m_left.push_back(samples[i * m_channels]);
        }
        m_more.notify_all();
        return ok;
    }
    bool WaitForFrames(int64_t frames, std::chrono::seconds bound)
    {
        std::unique_lock<std::mutex> g(m_lock);
        return m_more.wait_for(g, bound, [&] { return m_frames >= frames; });
    }
    // Until the newest `seconds` of sound hold a tone of `hz` (within 5 Hz).
    bool WaitForTone(double hz, double seconds, std::chrono::seconds bound);

private:
    std::mutex m_lock;
    std::condition_variable m_more;
    int64_t m_frames = 0;
    int m_rate = 0;
    int m_channels = 0;
    std::vector<int16_t> m_left;
};

// 16-bit samples of a WAV file written by CWaveFileSink (header of 44 bytes).
struct Wave {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
};

inline Wave ReadWave(const std::string& path)
{
    Wave w;
    const std::vector<BYTE> b = ReadBytes(path);
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0) return w;
    w.channels = b[22] | (b[23] << 8);
    w.rate = static_cast<int>(b[24] | (b[25] << 8) | (b[26] << 16) | (static_cast<uint32_t>(b[27]) << 24));
    w.samples.resize((b.size() - 44) / 2);
    std::memcpy(w.samples.data(), b.data() + 44, w.samples.size() * 2);
    return w;
}

// The dominant frequency of the left channel between two times, from its rising zero crossings.
inline double ToneFrequency(const Wave& w, double from, double to)
{
    if (w.rate <= 0 || w.channels <= 0) return 0;
    const size_t frames = w.samples.size() / static_cast<size_t>(w.channels);
    const size_t a = std::min(frames, static_cast<size_t>(from * w.rate));
    const size_t b = std::min(frames, static_cast<size_t>(to * w.rate));
    size_t first = 0, last = 0, rising = 0;
    for (size_t i = a + 1; i < b; ++i) {
        if (w.samples[(i - 1) * w.channels] < 0 && w.samples[i * w.channels] >= 0) {
            if (rising == 0) first = i;
            last = i;
            ++rising;
        }
    }
    if (rising < 2) return 0;
    return static_cast<double>(rising - 1) * w.rate / static_cast<double>(last - first);
}

inline bool CountingWaveSink::WaitForTone(double hz, double seconds, std::chrono::seconds bound)
{
    std::unique_lock<std::mutex> g(m_lock);
    return m_more.wait_for(g, bound, [&] {
        if (m_rate <= 0) return false;
        const size_t window = static_cast<size_t>(seconds * m_rate);
        if (m_left.size() < window) return false;
        Wave w;
        w.rate = m_rate;
        w.channels = 1;
        w.samples.assign(m_left.end() - static_cast<std::ptrdiff_t>(window), m_left.end());
        return std::abs(ToneFrequency(w, 0, seconds) - hz) <= 5.0;
    });
}

// The first `count` pictures of the file as ffmpeg decodes them, as RGB32 images.
// Scaled by ffmpeg to width x height when that is not the coded size.
inline std::vector<QImage> ReferenceFrames(const std::string& file, int width, int height, int count)
{
    const std::string raw = RunCommand("ffmpeg -v error -i '" + file + "' -map 0:v:0 -frames:v " +
                                       std::to_string(count) + " -vf scale=" + std::to_string(width) + ":" +
                                       std::to_string(height) + " -f rawvideo -pix_fmt bgra -");
    std::vector<QImage> frames;
    const size_t size = static_cast<size_t>(width) * height * 4;
    for (size_t at = 0; at + size <= raw.size(); at += size) {
        QImage img(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            std::memcpy(img.scanLine(y), raw.data() + at + static_cast<size_t>(y) * width * 4,
                        static_cast<size_t>(width) * 4);
        frames.push_back(img);
    }
    return frames;
}

// PSNR of two pictures of the same size over R, G and B; 0 when the sizes differ.
inline double Psnr(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull()) return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            const int dr = qRed(p[c]) - qRed(q[c]), dg = qGreen(p[c]) - qGreen(q[c]), db = qBlue(p[c]) - qBlue(q[c]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse <= 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The best PSNR of a picture against any of the references.
inline double BestPsnr(const QImage& picture, const std::vector<QImage>& references)
{
    double best = 0;
    for (const auto& r : references) best = std::max(best, Psnr(picture, r));
    return best;
}

// Threads of this process (Linux).
inline int ThreadCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Names of the threads of this process, for a failure to show what still runs.
inline std::string ThreadNames()
{
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += (names.empty() ? "" : ", ") + e.path().filename().string() + " " + name;
    }
    return names;
}

// Waits (bounded) until the process has at most `count` threads: a joined thread leaves /proc a
// moment after its join returns, and a thread that ran before may have ended meanwhile.
inline bool ThreadCountSettles(int count, std::chrono::seconds bound = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (ThreadCount() > count) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "still " << ThreadCount() << " threads, not " << count << ": " << ThreadNames();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))).string();
}
