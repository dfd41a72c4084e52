#include "src/platform/linux/portaudio_capture.h"

#include <portaudio.h>

#include <cmath>

namespace kova::platform {

namespace {

using voice::DeviceConfig;
using voice::SampleFormat;

// One PortAudio session. The first one open reads the devices as they are now; later ones share
// its list.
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

// PortAudio's own text, or the host's (ALSA's) where PortAudio has none of its own.
std::string error_text(PaError e) {
  if (e == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host && host->errorText && *host->errorText) return host->errorText;
  }
  return Pa_GetErrorText(e);
}

// The PortAudio stream is open only while it plays. Starting a stream that stayed open while its
// PulseAudio source went away blocks for ever in PortAudio's ALSA host, so a paused stream holds
// no device and each play opens it anew, which adds the open's time to each start.
class PaStreamImpl : public voice::CaptureStream {
 public:
  PaStreamImpl(std::unique_ptr<PaSession> session, voice::DataCallback data, const DeviceConfig& config)
      : session_(std::move(session)), data_(std::move(data)), config_(config) {}
  ~PaStreamImpl() override { close(); }
  static int on_buffer(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                       PaStreamCallbackFlags, void* self) {
    auto* s = static_cast<PaStreamImpl*>(self);
    if (input) s->data_(input, frames);
    return paContinue;
  }
  std::optional<std::string> open() {
    PaStreamParameters in{};
    in.device = Pa_GetDefaultInputDevice();
    if (in.device == paNoDevice) return std::string("no input device");
    in.channelCount = config_.channels;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = Pa_GetDeviceInfo(in.device)->defaultLowInputLatency;
    PaError e =
        Pa_OpenStream(&stream_, &in, nullptr, config_.rate, paFramesPerBufferUnspecified, paNoFlag, &on_buffer, this);
    if (e != paNoError) {
      stream_ = nullptr;
      return error_text(e);
    }
    return std::nullopt;
  }
  std::optional<std::string> play() override {
    if (stream_ && Pa_IsStreamActive(stream_) == 1) return std::nullopt;
    if (!stream_) {
      if (auto err = open()) return err;
    }
    PaError e = Pa_StartStream(stream_);
    if (e != paNoError) {
      close();
      return error_text(e);
    }
    playing_ = true;
    return std::nullopt;
  }
  // The recorder has taken what it wants before it pauses: what is still buffered is dropped.
  std::optional<std::string> pause() override {
    playing_ = false;
    close();
    return std::nullopt;
  }
  // PortAudio ends a playing stream whose device has gone.
  bool alive() override { return !playing_ || (stream_ && Pa_IsStreamActive(stream_) == 1); }

 private:
  void close() {
    if (!stream_) return;
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
    stream_ = nullptr;
  }

  std::unique_ptr<PaSession> session_;
  voice::DataCallback data_;
  DeviceConfig config_;
  PaStream* stream_ = nullptr;
  bool playing_ = false;
};

class PortAudioCapture : public voice::CaptureBackend {
 public:
  // PortAudio is one library state for the whole process.
  std::shared_ptr<voice::CaptureOwnership> ownership() override {
    static const auto shared = std::make_shared<voice::CaptureOwnership>();
    return shared;
  }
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
    auto stream = std::make_unique<PaStreamImpl>(std::move(session), std::move(data), config);
    if (auto err = stream->open()) return *err;
    return std::unique_ptr<voice::CaptureStream>(std::move(stream));
  }
};

}  // namespace

std::shared_ptr<voice::CaptureBackend> make_portaudio_capture() { return std::make_shared<PortAudioCapture>(); }

}  // namespace kova::platform
