#pragma once
// The microphone recorder of the dictation path: a worker thread owns the input stream, the
// capture callback mixes to mono into a preallocated ring, and the worker converts to 16 kHz
// between a start and a stop.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/lib/result.h"
#include "src/voice/audio_capture.h"

namespace kova::voice {

using Recording = std::vector<float>;

// What the coordinator needs of a recorder.
class VoiceRecorder {
 public:
  virtual ~VoiceRecorder() = default;
  virtual Error start_recording() = 0;
  virtual Result<Recording> stop_recording() = 0;
  // True once the running recording has lost its input; its stop then returns the error.
  virtual bool input_failed() { return false; }
};

// The recorder behind the lock the voice commands and the coordinator share.
struct LockedRecorder {
  std::mutex mu;
  std::unique_ptr<VoiceRecorder> recorder;
};

// Mixes `frames` interleaved frames of `channels` samples into mono floats.
void mix_to_mono(SampleFormat format, const void* samples, std::size_t frames, std::uint16_t channels, float* out);

struct RecorderTimings {
  std::chrono::milliseconds init_timeout{5000};
  std::chrono::milliseconds stop_timeout{5000};
  std::chrono::milliseconds drain_quiet{200};
  // A playing stream that delivers nothing for this long has lost its device. Sound servers can
  // take a couple of seconds for the first buffer (an idle PulseAudio null sink: about 2 s).
  std::chrono::milliseconds first_buffer_limit{8000};
  std::chrono::milliseconds quiet_limit{2000};
};

class AudioRecorder : public VoiceRecorder {
 public:
  static Result<std::unique_ptr<AudioRecorder>> start(std::shared_ptr<CaptureBackend> backend,
                                                      RecorderTimings timings = {});
  ~AudioRecorder() override;  // ends the worker and waits for it
  Error start_recording() override;
  Result<Recording> stop_recording() override;
  bool input_failed() override;

  struct Worker;

 private:
  AudioRecorder() = default;
  std::shared_ptr<Worker> worker_;
  std::thread thread_;
  RecorderTimings timings_;
};

inline constexpr const char* kWorkerGone = "worker gone";
inline constexpr const char* kStopTimeout = "stop timeout";
inline constexpr const char* kInputLost = "audio stream error: input device lost";
inline constexpr const char* kNoInputDevice = "no input device available";

}  // namespace kova::voice
