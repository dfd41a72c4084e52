#pragma once
// What the recorder needs of the platform's audio capture: the default input device, its
// configuration, and a stream that calls back with interleaved samples.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "src/lib/result.h"

namespace kova::voice {

enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };
const char* sample_format_text(SampleFormat f);

struct DeviceConfig {
  std::uint32_t rate = 0;
  std::uint16_t channels = 1;
  SampleFormat format = SampleFormat::F32;
};

struct InputDevice {
  std::optional<std::string> name;  // none when unreadable
  Result<DeviceConfig> config;      // or why it cannot be read
};

// Called on the audio system's thread with `frames` frames of interleaved samples.
using DataCallback = std::function<void(const void* samples, std::size_t frames)>;
using StreamErrorCallback = std::function<void(const std::string& error)>;

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  virtual Error play() = 0;
  virtual Error pause() = 0;
  // False once the device has gone away under a playing stream.
  virtual bool alive() = 0;
};

// Whether some recorder uses the audio system: from its device query until its worker has let
// the stream go. The audio system is not safe to use from two threads at once.
struct CaptureOwnership {
  std::mutex mu;
  std::condition_variable cv;
  bool taken = false;
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  // Backends over one process-wide audio system return the same one.
  virtual std::shared_ptr<CaptureOwnership> ownership() { return ownership_; }
  virtual std::optional<InputDevice> default_input() = 0;
  virtual Result<std::unique_ptr<CaptureStream>> build_stream(const DeviceConfig& config, DataCallback data,
                                                              StreamErrorCallback error) = 0;

 private:
  std::shared_ptr<CaptureOwnership> ownership_ = std::make_shared<CaptureOwnership>();
};

}  // namespace kova::voice
