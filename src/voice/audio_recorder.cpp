/*
 * Captures microphone audio across three threads. Callers queue start, stop and shutdown commands,
 * one worker takes them in order and drives the stream, and the audio thread's callback mixes
 * samples to mono and pushes them into a ring. The worker empties the ring about every 10 ms,
 * feeding the resampler while a recording runs and discarding otherwise. A stop drains what is
 * left, flushes the resampler and returns the samples or the failure through a shared reply. An
 * ownership flag keeps a second recorder off the audio system until the first worker has released
 * its stream.
 */
#include "src/voice/audio_recorder.h"

#include <pthread.h>

#include <boost/lockfree/spsc_queue.hpp>
#include <cstdio>
#include <cstring>

#include "src/voice/resampler.h"

namespace kova::voice {

const char* sample_format_text(SampleFormat f) {
  switch (f) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I24: return "I24";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  return "?";
}

// Averages the channels of each frame, so the result stays in the range of a single channel:
// stereo 0.5 and -0.5 give 0. The caller provides room for `frames` floats in `out`.
void mix_to_mono(SampleFormat format, const void* samples, std::size_t frames, std::uint16_t channels, float* out) {
  // A channel count of zero is read as one, which keeps the division below defined.
  const std::size_t ch = channels ? channels : 1;
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (std::size_t c = 0; c < ch; ++c) {
      std::size_t i = f * ch + c;
      switch (format) {
        case SampleFormat::I16: sum += static_cast<const std::int16_t*>(samples)[i] / 32768.0f; break;
        // Unsigned samples are centred on 32768, so that midpoint becomes 0, 0 becomes -1 and
        // 49152 becomes 0.5.
        case SampleFormat::U16:
          sum += (static_cast<float>(static_cast<const std::uint16_t*>(samples)[i]) - 32768.0f) / 32768.0f;
          break;
        // Every other format is read as 32-bit floats; open_stream() admits only I16, U16 and F32,
        // so only F32 gets here from the callback.
        default: sum += static_cast<const float*>(samples)[i]; break;
      }
    }
    out[f] = sum / static_cast<float>(ch);
  }
}

namespace {

using Ring = boost::lockfree::spsc_queue<float>;
using StopResult = Result<Recording>;

// Carries one stop's result from the worker to the waiting caller. Both hold it through a
// shared_ptr, so a worker that answers after the caller's timeout still writes to a live object.
struct StopReply {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<StopResult> result;
};

void log_line(const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); }

}  // namespace

// State shared by the handle, the worker thread and the capture callback. `mu` guards the command
// queue and the startup and end flags; the stream, resampler, recording and watchdog fields are
// touched only by the worker, and need no lock.
struct AudioRecorder::Worker {
  enum class Kind { Start, Stop, Shutdown };
  struct Cmd {
    Kind kind;
    std::shared_ptr<StopReply> reply;
  };

  std::shared_ptr<CaptureBackend> backend;
  RecorderTimings timings;
  DeviceConfig config;

  std::mutex mu;
  std::condition_variable cv;
  std::deque<Cmd> cmds;
  bool owner_gone = false;  // the handle (or the starter that gave up) let go: end
  bool ended = false;
  bool startup_done = false;
  Error startup_error;

  // Shared with the capture callback: the ring (single producer, single consumer) and the flag.
  std::unique_ptr<Ring> ring;
  // Set while a stop drains the ring, so that new audio cannot keep the drain going.
  std::atomic<bool> discard_input{false};
  std::atomic<std::uint64_t> delivered{0};  // buffers seen by the callback, for the watchdog
  std::atomic<bool> stream_failed{false};
  std::mutex error_mu;
  std::string stream_error;

  std::unique_ptr<CaptureStream> stream;
  std::unique_ptr<Resampler> resampler;
  Recording recording;
  bool capturing = false;

  // Why the running recording has no input any more; its stop reports it.
  Error failure;
  // Mirrors whether `failure` is set, as an atomic that input_failed() can read from another
  // thread.
  std::atomic<bool> input_failed{false};
  // The watchdog: the callback count last seen and when it last moved.
  std::uint64_t seen = 0;
  bool first_seen = false;
  std::chrono::steady_clock::time_point moved_at;

  // Queues a command, or returns false once the worker has ended or its owner has let go. The
  // check and the push share one lock, so nothing is queued after `owner_gone` is set.
  bool post(Cmd c) {
    std::lock_guard<std::mutex> lock(mu);
    if (ended || owner_gone) return false;
    cmds.push_back(std::move(c));
    cv.notify_all();
    return true;
  }

  // Wakes the starter waiting in AudioRecorder::start(); an empty error means the stream opened.
  void finish_startup(Error error) {
    std::lock_guard<std::mutex> lock(mu);
    startup_done = true;
    startup_error = std::move(error);
    cv.notify_all();
  }

  // Builds a stream and leaves it paused, both at startup and when a start finds no usable one.
  // The ring must exist first, because the callback pushes into it.
  Error open_stream() {
    auto dev = backend->default_input();
    if (!dev) return std::string("no input device");
    if (config.format != SampleFormat::I16 && config.format != SampleFormat::U16 && config.format != SampleFormat::F32)
      return std::string("unsupported format: ") + sample_format_text(config.format);
    // Cleared before building, so an error left by the previous stream is not blamed on this one.
    stream_failed = false;
    auto built = backend->build_stream(
        config,
        [this](const void* samples, std::size_t frames) {
          // The audio thread: no allocation, no lock. Mixed in blocks on the stack.
          delivered.fetch_add(1, std::memory_order_relaxed);
          // The buffer has been counted already, so the watchdog still sees a live stream while a
          // stop discards its samples.
          if (discard_input.load(std::memory_order_acquire)) return;
          const std::size_t bytes = config.format == SampleFormat::F32 ? 4 : 2;
          const auto* p = static_cast<const unsigned char*>(samples);
          float block[256];
          while (frames > 0) {
            // A buffer of 600 frames is mixed as 256, 256 and 88.
            std::size_t n = frames < 256 ? frames : 256;
            mix_to_mono(config.format, p, n, config.channels, block);
            ring->push(block, n);  // a full ring drops the rest
            // Advances in bytes: 256 stereo I16 frames take 256 * 2 * 2 = 1024.
            p += n * config.channels * bytes;
            frames -= n;
          }
        },
        [this](const std::string& error) {
          {
            std::lock_guard<std::mutex> lock(error_mu);
            stream_error = error;
          }
          stream_failed = true;
          log_line("audio stream error: " + error);
        });
    if (!built) return "build stream: " + built.error;
    stream = std::move(*built.value);
    // A trial play makes a device that opens but cannot run fail here rather than at the first
    // recording.
    if (auto err = stream->play()) {
      stream.reset();
      return "stream play: " + *err;
    }
    (void)stream->pause();
    return std::nullopt;
  }

  // Empties the ring and returns how many samples it held, converting them only when `keep` is
  // set. It runs only on the worker, which keeps the ring at a single consumer.
  std::size_t drain(bool keep) {
    float buf[1024];
    std::size_t total = 0;
    while (std::size_t n = ring->pop(buf, 1024)) {
      total += n;
      if (keep) resampler->feed(buf, n, recording);
    }
    return total;
  }

  void fail(std::string why) {
    failure = std::move(why);
    input_failed = true;
    stream.reset();  // built anew at the next start, when a device may be back
  }

  // While recording: the stream reported an error, ended, or went quiet for too long.
  void watch() {
    // Once a failure is recorded the checks stop, so the first cause is the one the stop reports.
    if (!capturing || failure) return;
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t n = delivered.load(std::memory_order_relaxed);
    if (n != seen) {
      seen = n;
      first_seen = true;
      moved_at = now;
    }
    if (stream_failed) {
      std::lock_guard<std::mutex> lock(error_mu);
      return fail("audio stream error: " + stream_error);  // logged by the error callback
    }
    // A stream gets longer to produce its first buffer than to continue: 8000 ms against 2000 ms
    // by default.
    const auto limit = first_seen ? timings.quiet_limit : timings.first_buffer_limit;
    if (stream && stream->alive() && now - moved_at < limit) return;
    log_line(kInputLost);
    fail(kInputLost);
  }

  // Clears what an earlier recording left behind, then resumes the paused stream or builds a new
  // one. Failure is not returned to the caller, whose command was only queued; it is kept for
  // input_failed() and the stop.
  void handle_start() {
    drain(false);
    recording.clear();
    resampler->reset();
    failure.reset();
    input_failed = false;
    discard_input = false;
    // A stream that lost its device is built anew; so is one that cannot play any more.
    if (stream && (!stream->alive() || stream_failed)) stream.reset();
    Error err = stream ? stream->play() : Error("no stream");
    // Covers both a missing stream and one that refuses to resume; either gets one fresh build
    // before the recording is failed.
    if (err) {
      stream.reset();
      err = open_stream();
      if (!err) err = stream->play();
    }
    // Set even when opening failed, because handle_stop() reports `failure` only for a running
    // recording.
    capturing = true;
    // Takes the current count as the baseline, so buffers from before this start do not pass for
    // its first one.
    seen = delivered.load(std::memory_order_relaxed);
    first_seen = false;
    moved_at = std::chrono::steady_clock::now();
    if (err) {
      log_line("AudioRecorder: input unavailable: " + *err);
      return fail(kNoInputDevice);
    }
    log_line("AudioRecorder: recording started");
  }

  void handle_stop(const std::shared_ptr<StopReply>& reply) {
    discard_input = true;
    auto quiet_since = std::chrono::steady_clock::now();
    for (;;) {
      // A callback already past the discard check may still push, so the ring must stay empty for
      // `drain_quiet`; each sample found restarts that wait.
      if (drain(true) > 0) quiet_since = std::chrono::steady_clock::now();
      if (std::chrono::steady_clock::now() - quiet_since >= timings.drain_quiet) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Must follow the last drain, since it pushes out the input the resampler still holds.
    resampler->flush(recording);
    // The worker loop does not run its watchdog during a stop, so a device lost just before or
    // during the drain is caught here.
    watch();
    StopResult result;
    if (capturing && failure) {
      result = StopResult::failure(*failure);
      recording.clear();
    } else {
      char secs[32];
      // The recording is at 16 kHz, so 24000 samples are logged as 1.5s.
      std::snprintf(secs, sizeof secs, "%.1f", recording.size() / 16000.0);
      log_line("AudioRecorder: recording stopped, " + std::to_string(recording.size()) + " samples (" + secs + "s)");
      result = std::move(recording);
      recording = {};
    }
    // Cleared before the reply is filled, so a caller holding its result no longer sees
    // input_failed() as true.
    failure.reset();
    input_failed = false;
    {
      std::lock_guard<std::mutex> lock(reply->mu);
      reply->result = std::move(result);
    }
    reply->cv.notify_all();
    // Samples let in between here and the pause are thrown away by the idle drain or by the next
    // start.
    discard_input = false;
    if (stream) (void)stream->pause();
    capturing = false;
  }

  void run() {
    pthread_setname_np(pthread_self(), "audio-worker");
    auto made = Resampler::create(config.rate);
    if (!made) return finish_startup(made.error);
    resampler = std::move(*made.value);
    // Room for two seconds of mono input, but at least 16384 samples: 48000 Hz gives 96000, while
    // 8000 Hz would give 16000 and is raised.
    std::size_t capacity = std::max<std::size_t>(16384, static_cast<std::size_t>(config.rate) * 2);
    ring = std::make_unique<Ring>(capacity);
    if (auto err = open_stream()) return finish_startup(err);
    finish_startup(std::nullopt);
    for (;;) {
      std::optional<Cmd> cmd;
      {
        std::unique_lock<std::mutex> lock(mu);
        // The timeout sets the pace of draining and of the watchdog; a command or a departing
        // owner ends the wait early.
        cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return !cmds.empty() || owner_gone; });
        // Queued commands go before `owner_gone`, so a stop posted before the handle was dropped
        // is still carried out.
        if (!cmds.empty()) {
          cmd = std::move(cmds.front());
          cmds.pop_front();
        } else if (owner_gone) {
          break;
        }
      }
      if (!cmd) {
        drain(capturing);
        watch();
        continue;
      }
      if (cmd->kind == Kind::Start)
        handle_start();
      else if (cmd->kind == Kind::Stop)
        handle_stop(cmd->reply);
      else {
        log_line("AudioRecorder: shutting down");
        break;
      }
    }
    // The stream goes before run() returns, because the thread releases the audio system right
    // afterwards.
    stream.reset();
    std::lock_guard<std::mutex> lock(mu);
    ended = true;
  }
};

namespace {

// Holds the audio system for one recorder; lets it go when dropped.
class OwnershipHold {
 public:
  explicit OwnershipHold(std::shared_ptr<CaptureOwnership> o) : o_(std::move(o)) {}
  ~OwnershipHold() {
    std::lock_guard<std::mutex> lock(o_->mu);
    o_->taken = false;
    o_->cv.notify_all();
  }
  OwnershipHold(const OwnershipHold&) = delete;
  OwnershipHold& operator=(const OwnershipHold&) = delete;

 private:
  std::shared_ptr<CaptureOwnership> o_;
};

}  // namespace

// Claims the audio system, reads the device configuration, starts the worker and waits until its
// stream has opened. `init_timeout` applies separately to the wait for ownership and to the wait
// for startup.
Result<std::unique_ptr<AudioRecorder>> AudioRecorder::start(std::shared_ptr<CaptureBackend> backend,
                                                            RecorderTimings timings) {
  using R = Result<std::unique_ptr<AudioRecorder>>;
  // A worker left behind by an earlier start that timed out may still be opening or closing its
  // stream: wait for it (as long as a start may take) rather than use the audio system beside it.
  auto ownership = backend->ownership();
  {
    std::unique_lock<std::mutex> lock(ownership->mu);
    if (!ownership->cv.wait_for(lock, timings.init_timeout, [&] { return !ownership->taken; }))
      return R::failure("audio worker busy: an earlier start has not ended");
    ownership->taken = true;
  }
  // Shared with the thread's closure, so the claim lasts until the worker is done even if this
  // call gives up; the early returns below release it.
  auto hold = std::make_shared<OwnershipHold>(ownership);
  auto dev = backend->default_input();
  if (!dev) return R::failure("no input device available");
  if (!dev->config) return R::failure("input config: " + dev->config.error);
  const DeviceConfig config = *dev->config.value;
  log_line("AudioRecorder: device=" + dev->name.value_or("") + ", rate=" + std::to_string(config.rate) +
           ", channels=" + std::to_string(config.channels) + ", format=" + sample_format_text(config.format));

  auto worker = std::make_shared<Worker>();
  worker->backend = std::move(backend);
  worker->timings = timings;
  worker->config = config;
  std::thread thread;
  try {
    thread = std::thread([worker, hold]() mutable {
      worker->run();
      hold.reset();  // the stream is gone: the next recorder may use the audio system
    });
    // Leaves the worker's copy as the only one, so its end alone frees the audio system.
    hold.reset();
  } catch (const std::system_error& e) {
    return R::failure(std::string("spawn worker: ") + e.what());
  }
  Error failure;
  {
    std::unique_lock<std::mutex> lock(worker->mu);
    if (!worker->cv.wait_for(lock, timings.init_timeout, [&] { return worker->startup_done; }))
      failure = "audio worker init timeout";
    else if (worker->startup_error)
      failure = worker->startup_error;
    if (failure) worker->owner_gone = true;  // a worker still starting ends as soon as it looks
  }
  if (failure) {
    // Joining would block on a device that is still opening. The closure keeps the Worker alive
    // for the detached thread.
    thread.detach();
    return R::failure(*failure);
  }
  std::unique_ptr<AudioRecorder> r(new AudioRecorder);
  r->worker_ = std::move(worker);
  r->thread_ = std::move(thread);
  r->timings_ = timings;
  return r;
}

// Posts the shutdown before setting `owner_gone`, since post() refuses commands afterwards. The
// join waits for commands already queued, including a stop's drain.
AudioRecorder::~AudioRecorder() {
  if (worker_) worker_->post({Worker::Kind::Shutdown, nullptr});
  {
    std::lock_guard<std::mutex> lock(worker_->mu);
    worker_->owner_gone = true;
    worker_->cv.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

// Success means only that the command was queued; a device that cannot open shows up through
// input_failed() and the stop.
Error AudioRecorder::start_recording() {
  if (!worker_->post({Worker::Kind::Start, nullptr})) return std::string(kWorkerGone);
  return std::nullopt;
}

bool AudioRecorder::input_failed() { return worker_->input_failed; }

// Blocks until the worker has drained and replied. After a timeout the worker still finishes the
// stop, but its samples are dropped with the reply.
Result<Recording> AudioRecorder::stop_recording() {
  auto reply = std::make_shared<StopReply>();
  if (!worker_->post({Worker::Kind::Stop, reply})) return Result<Recording>::failure(kWorkerGone);
  std::unique_lock<std::mutex> lock(reply->mu);
  if (!reply->cv.wait_for(lock, timings_.stop_timeout, [&] { return reply->result.has_value(); }))
    return Result<Recording>::failure(kStopTimeout);
  return std::move(*reply->result);
}

}  // namespace kova::voice
