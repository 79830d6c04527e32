// Where the player's sound goes: 16-bit interleaved PCM, written from the player's audio thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "WinTypes.h"

class AFX_EXT_CLASS IAudioSink {
public:
    virtual ~IAudioSink() = default;
    // Called before the first samples and again when the format changes.
    virtual bool Open(int sampleRate, int channels) = 0;
    // frames × channels samples; may block while the output is full, but not beyond Interrupt.
    virtual bool Write(const int16_t* samples, int frames) = 0;
    // Ends a blocked Write; the sink stays usable after the next Open.
    virtual void Interrupt() {}
    virtual void Close() = 0;
};

// Writes everything into a WAV file (format changes start the data anew).
class AFX_EXT_CLASS CWaveFileSink : public IAudioSink {
public:
    explicit CWaveFileSink(std::string path);
    ~CWaveFileSink() override;
    bool Open(int sampleRate, int channels) override;
    bool Write(const int16_t* samples, int frames) override;
    void Close() override;

    // Frames written since the last Open.
    int64_t FramesWritten() const;

private:
    void FinishHeader();

    std::string m_path;
    mutable std::mutex m_lock;
    FILE* m_file = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    int64_t m_frames = 0;
};

// The desktop's audio output (Qt Multimedia); without an output device the sound is dropped at
// the rate it would play.
AFX_EXT_CLASS std::unique_ptr<IAudioSink> CreateDesktopAudioSink();
