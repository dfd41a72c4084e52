#pragma once
// The messages the voice coordinator takes (hotkeys, transcription answers,
// mode changes) and the queue that carries them; the page commands are in voice_commands.h.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kova::voice {

enum class VoiceMode { Toggle, PushToTalk };
inline const char* voice_mode_text(VoiceMode m) { return m == VoiceMode::Toggle ? "Toggle" : "PushToTalk"; }
// "push-to-talk" exactly; anything else is toggle.
inline VoiceMode voice_mode_from(const std::string& text) {
  return text == "push-to-talk" ? VoiceMode::PushToTalk : VoiceMode::Toggle;
}

// Set by the coordinator to make a transcription give up; never set by dropping a reference.
using CancelToken = std::shared_ptr<std::atomic<bool>>;
inline CancelToken make_cancel_token() { return std::make_shared<std::atomic<bool>>(false); }

struct CoordinatorMessage {
  enum class Kind { Hotkey, Cancel, TranscriptionDone, SetMode, Shutdown };
  Kind kind = Kind::Cancel;
  bool pressed = false;  // Hotkey
  // Hotkey: when the key went down. A busy coordinator may take two presses at once, and the
  // short-press filter must judge the keys, not the queue.
  std::optional<std::chrono::steady_clock::time_point> at;
  VoiceMode mode = VoiceMode::Toggle;     // SetMode
  std::uint64_t transcription = 0;        // TranscriptionDone: which transcription it answers
  std::optional<std::string> transcript;  // TranscriptionDone: the text, or none with `error`
  std::string error;

  static CoordinatorMessage of(Kind k) {
    CoordinatorMessage c;
    c.kind = k;
    return c;
  }
  static CoordinatorMessage hotkey(bool pressed,
                                   std::optional<std::chrono::steady_clock::time_point> at = std::nullopt) {
    CoordinatorMessage c = of(Kind::Hotkey);
    c.pressed = pressed;
    c.at = at;
    return c;
  }
  static CoordinatorMessage cancel() { return of(Kind::Cancel); }
  static CoordinatorMessage set_mode(VoiceMode m) {
    CoordinatorMessage c = of(Kind::SetMode);
    c.mode = m;
    return c;
  }
  static CoordinatorMessage shutdown() { return of(Kind::Shutdown); }
  static CoordinatorMessage done(std::uint64_t id, std::string text) {
    CoordinatorMessage c = of(Kind::TranscriptionDone);
    c.transcription = id;
    c.transcript = std::move(text);
    return c;
  }
  static CoordinatorMessage failed(std::uint64_t id, std::string error) {
    CoordinatorMessage c = of(Kind::TranscriptionDone);
    c.transcription = id;
    c.error = std::move(error);
    return c;
  }
};

// Unbounded FIFO; closed when its consumer ends, after which sends fail.
class MessageQueue {
 public:
  bool push(CoordinatorMessage c) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (closed_) return false;
      q_.push_back(std::move(c));
    }
    cv_.notify_one();
    return true;
  }
  std::optional<CoordinatorMessage> pop_for(std::chrono::steady_clock::duration d) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_for(lock, d, [&] { return !q_.empty(); })) return std::nullopt;
    CoordinatorMessage c = std::move(q_.front());
    q_.pop_front();
    return c;
  }
  void close() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    q_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<CoordinatorMessage> q_;
  bool closed_ = false;
};

// A sending end of the coordinator's queue; a failed send is the caller's to ignore.
class MessageSender {
 public:
  MessageSender() = default;
  explicit MessageSender(std::shared_ptr<MessageQueue> q) : q_(std::move(q)) {}
  bool send(CoordinatorMessage c) const { return q_ && q_->push(std::move(c)); }

 private:
  std::shared_ptr<MessageQueue> q_;
};

}  // namespace kova::voice
