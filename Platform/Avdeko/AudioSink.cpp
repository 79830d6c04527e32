/*
 * Stores PCM as a WAV file whose header is written at Open and again at Close, so the sizes it
 * states match the data. Open starts the file, Write appends and counts frames, and Close
 * completes the header. One mutex guards them, and FinishHeader relies on its caller holding it
 * with m_file open.
 */
#include "AudioSink.h"

#include <cstring>

namespace {

// Low byte first whatever the machine's byte order: 0x1234 in 2 bytes goes out as 34 12.
void PutLE(FILE* f, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

}  // namespace

CWaveFileSink::CWaveFileSink(std::string path) : m_path(std::move(path)) {}

CWaveFileSink::~CWaveFileSink()
{
    Close();
}

bool CWaveFileSink::Open(int sampleRate, int channels)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_file) {
        FinishHeader();
        fclose(m_file);
    }
    // Mode wb truncates, which is what discards the sound of the previous format.
    m_file = fopen(m_path.c_str(), "wb");
    if (!m_file) return false;
    m_rate = sampleRate;
    m_channels = channels;
    m_frames = 0;
    FinishHeader();  // a valid (empty) file from the start
    return true;
}

bool CWaveFileSink::Write(const int16_t* samples, int frames)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_file || frames <= 0) return false;
    // WAV data is little-endian, as is every platform this runs on.
    const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(m_channels);
    if (fwrite(samples, sizeof(int16_t), n, m_file) != n) return false;
    m_frames += frames;
    return true;
}

void CWaveFileSink::Close()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_file) return;
    FinishHeader();
    fclose(m_file);
    m_file = nullptr;
}

int64_t CWaveFileSink::FramesWritten() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_frames;
}

// Rewrites the header for the data so far and returns to the end.
void CWaveFileSink::FinishHeader()
{
    // Two bytes per sample: 48000 stereo frames give 48000 * 2 * 2 = 192000 data bytes and a RIFF
    // size of 192036.
    const uint32_t data = static_cast<uint32_t>(m_frames * m_channels * 2);
    fseek(m_file, 0, SEEK_SET);
    fwrite("RIFF", 1, 4, m_file);
    PutLE(m_file, 36 + data, 4);
    fwrite("WAVEfmt ", 1, 8, m_file);
    PutLE(m_file, 16, 4);
    PutLE(m_file, 1, 2);  // PCM
    PutLE(m_file, static_cast<uint32_t>(m_channels), 2);
    PutLE(m_file, static_cast<uint32_t>(m_rate), 4);
    PutLE(m_file, static_cast<uint32_t>(m_rate * m_channels * 2), 4);
    PutLE(m_file, static_cast<uint32_t>(m_channels * 2), 2);
    PutLE(m_file, 16, 2);
    fwrite("data", 1, 4, m_file);
    PutLE(m_file, data, 4);
    fseek(m_file, 0, SEEK_END);
    fflush(m_file);
}
