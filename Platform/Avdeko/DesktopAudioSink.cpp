// Sound through Qt Multimedia. The QAudioSink lives on the application's thread and pulls from a
// bounded buffer that the player's audio thread fills.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include <QtCore/QCoreApplication>
#include <QtCore/QIODevice>
#include <QtCore/QPointer>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QMediaDevices>

#include "AudioSink.h"

namespace {

// Held by shared_ptr in the sink, the device and the queued lambdas, so it survives a sink
// destroyed before the application's thread has handled the close. Each Open makes a new one,
// which is why interrupted is set but never cleared.
struct PcmBuffer {
    std::mutex lock;
    std::condition_variable drained;
    std::deque<char> bytes;
    size_t capacity = 0;
    bool interrupted = false;
    // Touched on the application's thread only.
    QAudioSink* output = nullptr;
};

// What the QAudioSink reads: the buffer, or silence while it runs dry.
class PcmDevice : public QIODevice {
public:
    explicit PcmDevice(std::shared_ptr<PcmBuffer> buffer) : m_buffer(std::move(buffer)) {}
    bool isSequential() const override { return true; }
    // Claims data even when the buffer is empty, because readData can fill any request with
    // silence.
    qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxlen) override
    {
        size_t n;
        {
            std::lock_guard<std::mutex> g(m_buffer->lock);
            n = std::min(static_cast<size_t>(maxlen), m_buffer->bytes.size());
            std::copy_n(m_buffer->bytes.begin(), n, data);
            m_buffer->bytes.erase(m_buffer->bytes.begin(), m_buffer->bytes.begin() + static_cast<ptrdiff_t>(n));
        }
        // Notified after the lock is released, so a woken Write does not run straight into it.
        m_buffer->drained.notify_all();
        // With 1000 bytes buffered and 4096 asked for, 3096 zero bytes follow. The full length is
        // returned, so the output sees no short read.
        std::memset(data + n, 0, static_cast<size_t>(maxlen) - n);
        return maxlen;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::shared_ptr<PcmBuffer> m_buffer;
};

class CDesktopAudioSink : public IAudioSink {
public:
    ~CDesktopAudioSink() override { Close(); }

    bool Open(int sampleRate, int channels) override
    {
        // Its stop is posted to the application's thread ahead of the new output's start, and
        // posted calls run in order, so the old output is gone before the new one plays.
        Close();
        QCoreApplication* app = QCoreApplication::instance();
        const QAudioDevice device = app ? QMediaDevices::defaultAudioOutput() : QAudioDevice();
        auto buffer = std::make_shared<PcmBuffer>();
        // At 48000 Hz stereo a second is 192000 bytes, so the capacity is 48000 bytes.
        buffer->capacity = static_cast<size_t>(sampleRate) * channels * 2 / 4;  // 250 ms
        {
            std::lock_guard<std::mutex> g(m_guard);
            m_buffer = buffer;
            m_channels = channels;
            m_playing = !device.isNull();
        }
        if (device.isNull()) return true;  // nowhere to play: the sound is dropped
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Int16);
        // Open returns before this runs, so everything is captured by value.
        QMetaObject::invokeMethod(
            app,
            [buffer, device, format] {
                auto* out = new QAudioSink(device, format);
                auto* source = new PcmDevice(buffer);
                // Deleting the output in Close deletes the device with it.
                source->setParent(out);
                source->open(QIODevice::ReadOnly);
                out->start(source);
                buffer->output = out;
            },
            Qt::QueuedConnection);
        return true;
    }

    bool Write(const int16_t* samples, int frames) override
    {
        std::shared_ptr<PcmBuffer> buffer;
        size_t n;
        {
            // Held only to copy the pointer: a Write waiting below must leave m_guard free, or
            // Interrupt and Close could not reach the buffer to wake it.
            std::lock_guard<std::mutex> g(m_guard);
            if (!m_buffer || !m_playing) return true;
            buffer = m_buffer;
            n = static_cast<size_t>(frames) * m_channels * 2;
        }
        std::unique_lock<std::mutex> g(buffer->lock);
        // A stalled output (no event loop, a hung device) costs at most the bound, then drops.
        buffer->drained.wait_for(g, std::chrono::seconds(1), [&] {
            return buffer->interrupted || buffer->bytes.size() + n <= buffer->capacity;
        });
        // The wait may have ended by time-out, so both conditions are tested again. With a
        // capacity of 48000 and 47000 bytes queued, a write of 1920 needs 920 bytes to be read
        // first.
        if (buffer->interrupted || buffer->bytes.size() + n > buffer->capacity) return false;
        const char* p = reinterpret_cast<const char*>(samples);
        buffer->bytes.insert(buffer->bytes.end(), p, p + n);
        return true;
    }

    // Called from any thread (the player's stop).
    void Interrupt() override
    {
        std::shared_ptr<PcmBuffer> buffer;
        {
            std::lock_guard<std::mutex> g(m_guard);
            buffer = m_buffer;
        }
        if (!buffer) return;
        {
            std::lock_guard<std::mutex> g(buffer->lock);
            buffer->interrupted = true;
        }
        buffer->drained.notify_all();
    }

    void Close() override
    {
        std::shared_ptr<PcmBuffer> buffer;
        bool playing;
        {
            std::lock_guard<std::mutex> g(m_guard);
            // Taking the pointer out makes a second Close, such as the destructor's after an
            // explicit one, return at the null check.
            buffer = std::move(m_buffer);
            playing = m_playing;
            m_playing = false;
        }
        if (!buffer) return;
        {
            std::lock_guard<std::mutex> g(buffer->lock);
            buffer->interrupted = true;
        }
        buffer->drained.notify_all();
        if (playing) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [buffer] {
                    // Runs on the same thread as the lambda that sets output, and after it, so no
                    // lock is needed here.
                    if (buffer->output) {
                        buffer->output->stop();
                        delete buffer->output;
                        buffer->output = nullptr;
                    }
                },
                Qt::QueuedConnection);
        }
    }

private:
    std::mutex m_guard;  // the buffer of the current format; the buffer's own lock comes after it
    std::shared_ptr<PcmBuffer> m_buffer;
    int m_channels = 2;
    bool m_playing = false;
};

}  // namespace

std::unique_ptr<IAudioSink> CreateDesktopAudioSink()
{
    return std::make_unique<CDesktopAudioSink>();
}
