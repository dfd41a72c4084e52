#pragma once
// The state machine of the dictation path, on a thread of its own: starts and stops the recorder,
// hands recordings to transcription workers, has the text typed on the main thread, and keeps the
// notch window and the tray tooltip informed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "src/lib/result.h"
#include "src/voice/audio_recorder.h"
#include "src/voice/coordinator_messages.h"
#include "src/voice/text_injection.h"

namespace kova::voice {

// One paste handed to the main thread. The coordinator gives `claim` up when the typing has not
// begun within its wait: the paste then types nothing. Typing that has begun runs to its end.
struct PasteJob {
  std::string text;
  std::shared_ptr<TypingClaim> claim;
  std::function<void(Error error)> done;  // called once, on any thread
};

// The main thread's part of a paste. A paste the coordinator gave up types nothing (the focus may
// have moved) but still leaves the transcript on the clipboard. A failure that typed nothing and
// left the text on the clipboard says so, with kOnClipboard after its text.
void run_paste_job(PasteJob job, Clipboard& clipboard, TypingWorker& worker);

// Where the coordinator waits for a paste; a shutdown ends that wait at once, so that whoever
// shuts the coordinator down (the main thread) never waits for its own work.
struct PasteWait {
  std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  std::uint64_t paste = 0;  // the paste being waited for
  bool answered = false;
  Error error;
};

// What the coordinator needs of the application. None of these waits for the main thread.
class VoiceHost {
 public:
  virtual ~VoiceHost() = default;
  // Centres and shows the notch window, then emits `notch:update`.
  virtual void notch_update(const std::string& type, const std::optional<std::string>& message) = 0;
  virtual void set_recording_tooltip(bool recording) = 0;
  virtual void set_recording_width() = 0;
  // Queues the paste on the main thread; the error text when that is impossible.
  virtual Error post_paste(PasteJob job) = 0;
};

struct TranscriptionJob {
  std::uint64_t id = 0;  // carried back with the result
  Recording samples;
  std::string address;
  CancelToken token;
  MessageSender reply;
};
using TranscriptionStarter = std::function<void(TranscriptionJob)>;

struct CoordinatorOptions {
  std::shared_ptr<VoiceHost> host;
  std::shared_ptr<LockedRecorder> recorder;
  std::string address;
  std::shared_ptr<std::atomic<bool>> voice_active, reset_keys, injecting;
  TranscriptionStarter start_transcription;  // default: a "voice-transcribe" thread
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::chrono::milliseconds tick{1000};
  std::chrono::milliseconds paste_timeout{5000};
  std::function<void()> after_command;  // tests: called once each command has been handled
};

class CoordinatorHandle {
 public:
  CoordinatorHandle() = default;
  CoordinatorHandle(MessageSender s, std::thread t, std::shared_ptr<PasteWait> wait)
      : sender_(std::move(s)), thread_(std::move(t)), wait_(std::move(wait)) {}
  CoordinatorHandle(CoordinatorHandle&&) = default;
  CoordinatorHandle& operator=(CoordinatorHandle&& o) noexcept {
    shutdown();
    sender_ = std::move(o.sender_);
    thread_ = std::move(o.thread_);
    wait_ = std::move(o.wait_);
    return *this;
  }
  ~CoordinatorHandle() { shutdown(); }
  void send(CoordinatorMessage c) const { sender_.send(std::move(c)); }
  const MessageSender& sender() const { return sender_; }
  // Ends a paste wait, sends Shutdown and waits for the thread.
  void shutdown() {
    if (!thread_.joinable()) return;
    if (wait_) {
      std::lock_guard<std::mutex> lock(wait_->mu);
      wait_->stopping = true;
      wait_->cv.notify_all();
    }
    sender_.send(CoordinatorMessage::shutdown());
    thread_.join();
  }

 private:
  MessageSender sender_;
  std::thread thread_;
  std::shared_ptr<PasteWait> wait_;
};

CoordinatorHandle spawn_voice_coordinator(CoordinatorOptions options);

inline constexpr const char* kOnClipboard = "; the text is on the clipboard";
inline constexpr int kMinSamples = 8000;
inline constexpr int kMaxRecordingSeconds = 180;

}  // namespace kova::voice
