#include "src/platform/linux/portaudio_capture.h"

#include <portaudio.h>

#include <cmath>
#include <mutex>

namespace kova::platform {

namespace {

using voice::DeviceConfig;
using voice::SampleFormat;

// PortAudio for the whole process: each initialisation reads every device of every host, which
// takes seconds on a loaded machine, so it is done once and kept. Only after a device failed (it
// went away, or would not open) is the list read again, once no stream is open, so that a
// microphone that comes back is found.
class PaLibrary {
 public:
  static PaLibrary& get() {
    static PaLibrary* lib = new PaLibrary;  // never terminated: the process may end at any time
    return *lib;
  }
  Error ready() {
    std::lock_guard<std::mutex> lock(mu_);
    if (up_ && stale_ && streams_ == 0) {
      Pa_Terminate();
      up_ = false;
    }
    if (!up_) {
      PaError e = Pa_Initialize();
      if (e != paNoError) return std::string(Pa_GetErrorText(e));
      up_ = true;
      stale_ = false;
    }
    return std::nullopt;
  }
  void device_failed() {
    std::lock_guard<std::mutex> lock(mu_);
    stale_ = true;
  }
  void stream_opened() {
    std::lock_guard<std::mutex> lock(mu_);
    ++streams_;
  }
  void stream_closed() {
    std::lock_guard<std::mutex> lock(mu_);
    --streams_;
  }

 private:
  std::mutex mu_;
  bool up_ = false, stale_ = false;
  int streams_ = 0;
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
  PaStreamImpl(voice::DataCallback data, const DeviceConfig& config) : data_(std::move(data)), config_(config) {}
  ~PaStreamImpl() override { close(); }
  static int on_buffer(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                       PaStreamCallbackFlags, void* self) {
    auto* s = static_cast<PaStreamImpl*>(self);
    if (input) s->data_(input, frames);
    return paContinue;
  }
  Error open() {
    PaStreamParameters in{};
    in.device = Pa_GetDefaultInputDevice();
    if (in.device == paNoDevice) {
      PaLibrary::get().device_failed();
      return std::string("no input device");
    }
    in.channelCount = config_.channels;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = Pa_GetDeviceInfo(in.device)->defaultLowInputLatency;
    PaError e =
        Pa_OpenStream(&stream_, &in, nullptr, config_.rate, paFramesPerBufferUnspecified, paNoFlag, &on_buffer, this);
    if (e != paNoError) {
      stream_ = nullptr;
      PaLibrary::get().device_failed();
      return error_text(e);
    }
    PaLibrary::get().stream_opened();
    return std::nullopt;
  }
  Error play() override {
    if (stream_ && Pa_IsStreamActive(stream_) == 1) return std::nullopt;
    if (!stream_) {
      if (auto err = open()) return err;
    }
    PaError e = Pa_StartStream(stream_);
    if (e != paNoError) {
      PaLibrary::get().device_failed();
      close();
      return error_text(e);
    }
    playing_ = true;
    return std::nullopt;
  }
  // The recorder has taken what it wants before it pauses: what is still buffered is dropped.
  Error pause() override {
    playing_ = false;
    close();
    return std::nullopt;
  }
  // PortAudio ends a playing stream whose device has gone.
  bool alive() override {
    if (!playing_ || (stream_ && Pa_IsStreamActive(stream_) == 1)) return true;
    PaLibrary::get().device_failed();
    return false;
  }

 private:
  void close() {
    if (!stream_) return;
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
    stream_ = nullptr;
    PaLibrary::get().stream_closed();
  }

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
    if (PaLibrary::get().ready()) return std::nullopt;
    PaDeviceIndex dev = Pa_GetDefaultInputDevice();
    if (dev == paNoDevice) {
      PaLibrary::get().device_failed();
      return std::nullopt;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(dev);
    voice::InputDevice out;
    if (!info) {
      out.config = Result<DeviceConfig>::failure("device information unavailable");
      return out;
    }
    if (info->name) out.name = info->name;
    if (info->maxInputChannels < 1 || !(info->defaultSampleRate > 0)) {
      out.config = Result<DeviceConfig>::failure("the device has no input channels");
      return out;
    }
    // PortAudio converts to float for us; one channel (the sound server mixes down).
    out.config = DeviceConfig{static_cast<std::uint32_t>(std::lround(info->defaultSampleRate)), 1, SampleFormat::F32};
    return out;
  }

  Result<std::unique_ptr<voice::CaptureStream>> build_stream(const DeviceConfig& config, voice::DataCallback data,
                                                             voice::StreamErrorCallback) override {
    using R = Result<std::unique_ptr<voice::CaptureStream>>;
    if (auto err = PaLibrary::get().ready()) return R::failure(*err);
    auto stream = std::make_unique<PaStreamImpl>(std::move(data), config);
    if (auto err = stream->open()) return R::failure(*err);
    return std::unique_ptr<voice::CaptureStream>(std::move(stream));
  }
};

}  // namespace

std::shared_ptr<voice::CaptureBackend> make_portaudio_capture() { return std::make_shared<PortAudioCapture>(); }

}  // namespace kova::platform
