/*
 * Runs dictation as a state machine on one thread, fed by a queue. Key presses and releases start
 * and stop the recorder, a finished recording goes to a transcription job that carries a sender to
 * the same queue, and the answer comes back as another command and is pasted. The phase, mode and
 * token fields belong to the coordinator thread and need no lock, while the recorder and the paste
 * wait are shared and have their own mutexes. The last function is the other end of a paste: it
 * fills the clipboard, has the text typed and answers through the job's callback.
 */
#include "src/voice/coordinator.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>

namespace kova::voice {

namespace {

void log_line(const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); }

// A paste runs in Idle, because done() leaves Transcribing before it types.
enum class Phase { Idle, Recording, Transcribing };

class Coordinator {
 public:
  Coordinator(CoordinatorOptions o, std::shared_ptr<MessageQueue> q, std::shared_ptr<PasteWait> wait)
      : o_(std::move(o)), queue_(std::move(q)), self_(queue_), wait_(std::move(wait)) {}

  void run() {
    pthread_setname_np(pthread_self(), "voice-coordinator");
    for (;;) {
      // Returns empty after a quiet tick, which lets the length limit and a lost microphone be
      // noticed without a key press.
      auto cmd = queue_->pop_for(o_.tick);
      // The length limit is checked on every turn, not only when the queue is quiet.
      if (phase_ == Phase::Recording && o_.now() - started_ >= std::chrono::seconds(kMaxRecordingSeconds)) {
        // The popped command is handled after this stop. A toggle press taken at 181 s, for
        // example, finds Transcribing and does not stop or start anything.
        log_line("Voice: max recording duration reached (" + std::to_string(kMaxRecordingSeconds) + "s)");
        stop();
      }
      if (!cmd) {
        // A microphone that went away ends the recording with the recorder's error.
        if (phase_ == Phase::Recording && input_failed()) stop();
        continue;
      }
      switch (cmd->kind) {
        case CoordinatorMessage::Kind::Hotkey: cmd->pressed ? press(cmd->at.value_or(o_.now())) : release(); break;
        case CoordinatorMessage::Kind::Cancel: cancel(); break;
        case CoordinatorMessage::Kind::TranscriptionDone: done(*cmd); break;
        case CoordinatorMessage::Kind::SetMode:
          mode_ = cmd->mode;
          log_line(std::string("Voice mode: ") + voice_mode_text(mode_));
          break;
        case CoordinatorMessage::Kind::Shutdown:
          shutdown();
          queue_->close();
          return;
      }
      // Not reached on a quiet tick or after Shutdown.
      if (o_.after_command) o_.after_command();
    }
  }

 private:
  void press(std::chrono::steady_clock::time_point at) {
    // A second press within 30 ms is the key bouncing; the first press has nothing to bounce from.
    if (last_press_ && at - *last_press_ < std::chrono::milliseconds(30)) return;
    // A dropped press does not move this time, so a row of bounces cannot stretch the filter:
    // after a press at 100 ms, one at 120 ms is dropped and one at 135 ms counts.
    last_press_ = at;
    if (phase_ == Phase::Idle)
      start();
    else if (phase_ == Phase::Recording && mode_ == VoiceMode::Toggle)
      stop();
  }

  void release() {
    if (phase_ == Phase::Recording && mode_ == VoiceMode::PushToTalk) stop();
  }

  void start() {
    Error err;
    {
      std::lock_guard<std::mutex> lock(o_.recorder->mu);
      err = o_.recorder->recorder ? o_.recorder->recorder->start_recording() : Error("recorder shut down");
    }
    if (err) {
      log_line("recorder start failed: " + *err);
      o_.host->notch_update("voice_error", *err);
      return;
    }
    // Set after the recorder has started, so a failed start leaves the phase Idle and the next
    // press tries again.
    phase_ = Phase::Recording;
    started_ = o_.now();
    o_.voice_active->store(true);
    o_.host->set_recording_width();
    o_.host->notch_update("voice_recording", std::nullopt);
    o_.host->set_recording_tooltip(true);
  }

  // The lock ends with this call. stop() takes the same mutex, which is not recursive, so the two
  // must not be nested.
  bool input_failed() {
    std::lock_guard<std::mutex> lock(o_.recorder->mu);
    return o_.recorder->recorder && o_.recorder->recorder->input_failed();
  }

  void back_to_idle() {
    phase_ = Phase::Idle;
    // Dropping the token does not cancel anything; a caller that wants the transcription to give
    // up sets it first, as cancel() does.
    token_.reset();
    o_.voice_active->store(false);
    o_.reset_keys->store(true);
    o_.host->set_recording_tooltip(false);
  }

  void stop() {
    Result<Recording> result;
    {
      std::lock_guard<std::mutex> lock(o_.recorder->mu);
      if (o_.recorder->recorder)
        result = o_.recorder->recorder->stop_recording();
      else
        result = Result<Recording>::failure("recorder shut down");
    }
    if (!result) {
      log_line("recorder stop failed: " + result.error);
      back_to_idle();
      o_.host->notch_update("voice_error", result.error);
      return;
    }
    Recording samples = std::move(*result.value);
    if (samples.size() < static_cast<std::size_t>(kMinSamples)) {
      log_line("Voice: recording too short (" + std::to_string(samples.size()) + " samples), discarding");
      // "voice_cancelled" alone: a "voice_done" after it would turn the notch's "Cancelled" into
      // "Done" with a check mark for a dictation that typed nothing.
      back_to_idle();
      o_.host->notch_update("voice_cancelled", std::nullopt);
      return;
    }
    token_ = make_cancel_token();
    // Numbers start at 1 and grow with each transcription. If 1 is cancelled and 2 is running, a
    // late answer to 1 fails the comparison in done().
    current_ = ++transcriptions_;
    phase_ = Phase::Transcribing;
    o_.host->notch_update("voice_transcribing", std::nullopt);
    o_.host->set_recording_tooltip(false);
    // The answer arrives through self_ as a queued command, so even an immediate reply is handled
    // in a later turn. voice_active stays true until then.
    o_.start_transcription({current_, std::move(samples), o_.address, token_, self_});
  }

  void cancel() {
    if (phase_ == Phase::Idle) return;
    if (phase_ == Phase::Recording) {
      std::lock_guard<std::mutex> lock(o_.recorder->mu);
      if (o_.recorder->recorder) (void)o_.recorder->recorder->stop_recording();
    } else if (token_) {
      token_->store(true);
    }
    // Read before back_to_idle() overwrites the phase; the log line depends on it.
    const bool was_recording = phase_ == Phase::Recording;
    back_to_idle();
    o_.host->notch_update("voice_cancelled", std::nullopt);
    log_line(was_recording ? "Voice: recording cancelled" : "Voice: transcription cancelled");
  }

  void done(const CoordinatorMessage& cmd) {
    // A result of a cancelled or superseded transcription is dropped.
    if (phase_ != Phase::Transcribing || cmd.transcription != current_) return;
    back_to_idle();
    if (!cmd.transcript) {
      log_line("transcription error: " + cmd.error);
      o_.host->notch_update("voice_error", cmd.error);
      return;
    }
    if (cmd.transcript->empty()) {
      o_.host->notch_update("voice_done", std::nullopt);
      return;
    }
    paste(*cmd.transcript);
  }

  void paste(const std::string& text) {
    o_.injecting->store(true);
    auto wait = wait_;
    std::uint64_t id;
    {
      std::lock_guard<std::mutex> lock(wait->mu);
      // A new number makes the callback of an earlier paste return without effect, so a late
      // answer to paste 1 cannot settle paste 2. `stopping` is not reset, so a shutdown already
      // requested still ends the wait.
      id = ++wait->paste;
      wait->answered = false;
      wait->error.reset();
    }
    auto claim = std::make_shared<TypingClaim>();
    PasteJob job{text, claim, [wait, id](Error error) {
                   std::lock_guard<std::mutex> lock(wait->mu);
                   if (wait->paste != id) return;
                   wait->answered = true;
                   wait->error = std::move(error);
                   wait->cv.notify_all();
                 }};
    // Posted without holding wait->mu, because a host may answer inside this call and the callback
    // locks that mutex. An answer that early is not lost: the wait below tests the flag before it
    // sleeps.
    if (auto err = o_.host->post_paste(std::move(job))) {
      log_line("dispatch to main thread failed: " + *err);
      o_.injecting->store(false);
      o_.host->notch_update("voice_error", *err);
      return;
    }
    Error outcome;
    bool answered, stopping, given_up = false;
    {
      std::unique_lock<std::mutex> lock(wait->mu);
      auto settled = [&] { return wait->answered || wait->stopping; };
      wait->cv.wait_for(lock, o_.paste_timeout, settled);
      // The wait bounds how long the typing may take to begin, not how long it takes: a text is
      // typed whole or not at all.
      if (!settled()) given_up = claim->give_up();
      // If the claim could not be given up, the typing has begun and this wait has no time limit;
      // an answer or a shutdown ends it. With a 5 s limit, a text that starts at once and takes 12
      // s is still reported by its real outcome.
      if (!given_up) wait->cv.wait(lock, settled);
      answered = wait->answered;
      stopping = wait->stopping;
      outcome = wait->error;
    }
    // Keys count again before the outcome is shown: a press made on seeing it starts a dictation.
    o_.injecting->store(false);
    // An answer wins over a shutdown that came at the same time. Without one, a shutdown is logged
    // and not shown in the notch.
    if (!answered && stopping)
      log_line("Voice: shutting down before the paste ended; the text is on the clipboard");
    else if (!answered) {
      log_line("paste injection timeout; the text goes to the clipboard only");
      o_.host->notch_update("voice_error", std::string("paste injection timeout") + kOnClipboard);
    } else if (outcome) {
      log_line("paste failed: " + *outcome);
      o_.host->notch_update("voice_error", *outcome);
    } else {
      o_.host->notch_update("voice_done", std::nullopt);
    }
  }

  void shutdown() {
    log_line("Voice coordinator: shutting down");
    if (phase_ == Phase::Recording) {
      std::lock_guard<std::mutex> lock(o_.recorder->mu);
      if (o_.recorder->recorder) (void)o_.recorder->recorder->stop_recording();
    }
    // Tells a running transcription to give up; its answer would find the queue closed.
    if (token_) token_->store(true);
    token_.reset();
    o_.voice_active->store(false);
  }

  CoordinatorOptions o_;
  std::shared_ptr<MessageQueue> queue_;
  // Initialised from queue_, so it must stay declared after it.
  MessageSender self_;
  std::shared_ptr<PasteWait> wait_;
  Phase phase_ = Phase::Idle;
  VoiceMode mode_ = VoiceMode::Toggle;
  std::optional<std::chrono::steady_clock::time_point> last_press_;
  std::chrono::steady_clock::time_point started_;
  CancelToken token_;
  std::uint64_t transcriptions_ = 0, current_ = 0;
};

}  // namespace

// The thread's lambda keeps the coordinator alive until run() returns. The handle shares `wait`,
// which is how its shutdown can wake a coordinator that is blocked in a paste and not reading the
// queue.
CoordinatorHandle spawn_voice_coordinator(CoordinatorOptions options) {
  auto queue = std::make_shared<MessageQueue>();
  auto wait = std::make_shared<PasteWait>();
  auto coordinator = std::make_shared<Coordinator>(std::move(options), queue, wait);
  std::thread t([coordinator] { coordinator->run(); });
  return CoordinatorHandle(MessageSender(queue), std::move(t), std::move(wait));
}

void run_paste_job(PasteJob job, Clipboard& clipboard, TypingWorker& worker) {
  // The clipboard comes first, so that the text is kept even when the paste was given up or typing
  // fails.
  if (auto err = clipboard.set_text(job.text)) {
    if (job.claim->given_up())
      log_line("late paste: clipboard: " + *err);
    else
      job.done(err);
    return;
  }
  if (job.claim->given_up()) return;
  auto plan = typing_plan(job.text);
  // Adds the clipboard note to failures from here on, when the text is already there: "typing
  // refused" becomes "typing refused; the text is on the clipboard". Success passes through as an
  // empty error.
  auto on_clipboard = [done = std::move(job.done)](Error err) {
    done(err ? Error(*err + kOnClipboard) : std::nullopt);
  };
  if (!plan) return on_clipboard(plan.error);
  // The claim goes along because the coordinator can still give up between the check above and the
  // first key.
  worker.submit(std::move(*plan.value), std::move(job.claim), std::move(on_clipboard));
}

}  // namespace kova::voice
