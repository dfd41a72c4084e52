#include "src/platform/linux/portaudio_capture.h"

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cmath>

namespace kova::platform {

namespace {

using voice::DeviceConfig;
using voice::SampleFormat;

// One PortAudio session: initialising again reads the devices as they are now.
class PaSession {
 public:
  PaSession() : err_(Pa_Initialize()) {}
  ~PaSession() {
    if (err_ == paNoError) Pa_Terminate();
  }
  bool ok() const { return err_ == paNoError; }
  std::string error() const { return Pa_GetErrorText(err_); }

 private:
  PaError err_;
};

// Sound servers deliver every few milliseconds once running, but a stream can take seconds to
// deliver its first buffer. Longer silences than these mean the device has gone.
constexpr std::int64_t kQuietLimitMs = 1500;
constexpr std::int64_t kFirstBufferLimitMs = 8000;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class PaStreamImpl : public voice::CaptureStream {
 public:
  PaStreamImpl(std::unique_ptr<PaSession> session, voice::DataCallback data)
      : session_(std::move(session)), data_(std::move(data)) {}
  ~PaStreamImpl() override {
    if (stream_) {
      Pa_AbortStream(stream_);
      Pa_CloseStream(stream_);
    }
  }
  static int on_buffer(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                       PaStreamCallbackFlags, void* self) {
    auto* s = static_cast<PaStreamImpl*>(self);
    s->last_buffer_ms_.store(now_ms(), std::memory_order_relaxed);
    if (input) s->data_(input, frames);
    return paContinue;
  }
  std::optional<std::string> open(const DeviceConfig& c) {
    PaStreamParameters in{};
    in.device = Pa_GetDefaultInputDevice();
    if (in.device == paNoDevice) return std::string("no input device");
    in.channelCount = c.channels;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = Pa_GetDeviceInfo(in.device)->defaultLowInputLatency;
    PaError e = Pa_OpenStream(&stream_, &in, nullptr, c.rate, paFramesPerBufferUnspecified, paNoFlag, &on_buffer, this);
    if (e != paNoError) {
      stream_ = nullptr;
      return std::string(Pa_GetErrorText(e));
    }
    return std::nullopt;
  }
  std::optional<std::string> play() override {
    if (Pa_IsStreamActive(stream_) == 1) return std::nullopt;
    last_buffer_ms_ = 0;
    playing_since_ms_ = now_ms();
    PaError e = Pa_StartStream(stream_);
    if (e != paNoError) {
      playing_since_ms_ = 0;
      return std::string(Pa_GetErrorText(e));
    }
    return std::nullopt;
  }
  std::optional<std::string> pause() override {
    bool was_alive = alive();
    playing_since_ms_ = 0;
    if (Pa_IsStreamStopped(stream_) == 1) return std::nullopt;
    // A stream whose device is gone never drains: abort it instead of waiting.
    PaError e = was_alive ? Pa_StopStream(stream_) : Pa_AbortStream(stream_);
    if (e != paNoError) return std::string(Pa_GetErrorText(e));
    return std::nullopt;
  }
  // A playing stream that PortAudio has ended, or whose callbacks stopped for a while, has lost
  // its device.
  bool alive() override {
    std::int64_t since = playing_since_ms_;
    if (since == 0) return true;
    if (Pa_IsStreamActive(stream_) != 1) return false;
    std::int64_t last = last_buffer_ms_.load(std::memory_order_relaxed);
    if (last == 0) return now_ms() - since < kFirstBufferLimitMs;
    return now_ms() - last < kQuietLimitMs;
  }

 private:
  std::unique_ptr<PaSession> session_;
  voice::DataCallback data_;
  PaStream* stream_ = nullptr;
  std::int64_t playing_since_ms_ = 0;
  std::atomic<std::int64_t> last_buffer_ms_{0};
};

class PortAudioCapture : public voice::CaptureBackend {
 public:
  std::optional<voice::InputDevice> default_input() override {
    PaSession pa;
    if (!pa.ok()) return std::nullopt;
    PaDeviceIndex dev = Pa_GetDefaultInputDevice();
    if (dev == paNoDevice) return std::nullopt;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(dev);
    voice::InputDevice out;
    if (!info) {
      out.config = std::string("device information unavailable");
      return out;
    }
    if (info->name) out.name = info->name;
    if (info->maxInputChannels < 1 || !(info->defaultSampleRate > 0)) {
      out.config = std::string("the device has no input channels");
      return out;
    }
    // PortAudio converts to float for us; one channel (the sound server mixes down).
    out.config = DeviceConfig{static_cast<std::uint32_t>(std::lround(info->defaultSampleRate)), 1, SampleFormat::F32};
    return out;
  }

  std::variant<std::unique_ptr<voice::CaptureStream>, std::string> build_stream(
      const DeviceConfig& config, voice::DataCallback data, voice::StreamErrorCallback) override {
    auto session = std::make_unique<PaSession>();
    if (!session->ok()) return session->error();
    auto stream = std::make_unique<PaStreamImpl>(std::move(session), std::move(data));
    if (auto err = stream->open(config)) return *err;
    return std::unique_ptr<voice::CaptureStream>(std::move(stream));
  }
};

}  // namespace

std::shared_ptr<voice::CaptureBackend> make_portaudio_capture() { return std::make_shared<PortAudioCapture>(); }

}  // namespace kova::platform
