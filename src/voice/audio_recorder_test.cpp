/*
 * Tests the recorder against a fake backend whose device, errors, delays and liveness each test
 * sets, with samples pushed in from the test thread as an audio callback would. The cases cover
 * startup errors and timeouts, exclusive use of the audio system, mixing and resampling, and the
 * loss and return of a device. Because starts are carried out later by the worker, tests poll
 * `playing` before delivering audio; samples delivered earlier would be skipped. Timings are
 * shortened so that drains and timeouts finish quickly.
 */
#include "src/voice/audio_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kova::voice {
namespace {

using namespace std::chrono_literals;

// Stands in for the audio system and outlives its streams, which refer back to it; the worker's
// shared_ptr keeps it alive even after a test has let go. The atomics are read by the test while
// the worker changes them.
struct FakeBackend : CaptureBackend {
  std::optional<InputDevice> device = InputDevice{"fake mic", DeviceConfig{16000, 1, SampleFormat::F32}};
  // When set, these make build_stream() or play() fail with that text.
  Error build_error, play_error;
  // Holds the worker inside build_stream(), to outlast a start's timeout.
  std::chrono::milliseconds build_delay{0};
  std::mutex mu;
  DataCallback data;
  std::atomic<bool> playing{false}, alive{true}, stream_released{false};
  std::atomic<int> builds{0};
  // The audio system used from two threads at once.
  std::atomic<int> inside{0};
  // Stays true once two calls have been inside the backend together, so a brief overlap is still
  // visible at the end of a test.
  std::atomic<bool> overlapped{false};
  // A nonzero count before the increment means another thread has entered and not yet left.
  void enter() {
    if (inside.fetch_add(1) > 0) overlapped = true;
  }
  void leave() { --inside; }

  struct Stream : CaptureStream {
    FakeBackend& b;
    explicit Stream(FakeBackend& b) : b(b) {}
    // Records the release, which lets tests see that the worker has let the stream go.
    ~Stream() override {
      b.playing = false;
      b.stream_released = true;
    }
    Error play() override {
      if (b.play_error) return b.play_error;
      b.playing = true;
      return std::nullopt;
    }
    Error pause() override {
      b.playing = false;
      return std::nullopt;
    }
    bool alive() override { return b.alive; }
  };

  std::optional<InputDevice> default_input() override {
    enter();
    leave();
    return device;
  }
  Result<std::unique_ptr<CaptureStream>> build_stream(const DeviceConfig&, DataCallback d,
                                                      StreamErrorCallback) override {
    enter();
    std::this_thread::sleep_for(build_delay);
    leave();
    ++builds;
    if (build_error) return Result<std::unique_ptr<CaptureStream>>::failure(*build_error);
    // The same lock is held by deliver(), so the callback is not replaced while samples are being
    // played through it.
    std::lock_guard<std::mutex> lock(mu);
    data = std::move(d);
    stream_released = false;
    return std::unique_ptr<CaptureStream>(new Stream(*this));
  }
  // Plays `samples` as the audio thread would, in device buffers of 441 frames, while playing.
  template <typename T>
  void deliver(const std::vector<T>& samples, std::uint16_t channels = 1) {
    std::lock_guard<std::mutex> lock(mu);
    // The index counts samples, not frames: stereo advances by 882 per buffer of 441 frames, and
    // the last buffer carries what is left.
    for (std::size_t i = 0; i < samples.size(); i += 441 * channels) {
      std::size_t frames = std::min<std::size_t>(441, (samples.size() - i) / channels);
      // Checked for every buffer, so a pause in the middle of a delivery drops the rest, as a
      // paused device would.
      if (playing) data(samples.data() + i, frames);
      std::this_thread::sleep_for(100us);
    }
  }
};

// Shortens the drain that every stop waits for. The watchdog limits keep their defaults of 8 s and
// 2 s, so a test that delivers nothing for a moment does not trip them.
RecorderTimings fast() {
  RecorderTimings t;
  t.init_timeout = 5000ms;
  t.stop_timeout = 2000ms;
  t.drain_quiet = 50ms;
  return t;
}

// Reports a failed start as a test failure and then returns null.
std::unique_ptr<AudioRecorder> make(std::shared_ptr<FakeBackend> b, RecorderTimings t = fast()) {
  auto r = AudioRecorder::start(b, t);
  if (!r) ADD_FAILURE() << r.error;
  return r ? std::move(*r.value) : nullptr;
}

// Returns the start's error text, or an empty string when it unexpectedly succeeds, which then
// fails the comparison.
std::string start_error(std::shared_ptr<FakeBackend> b) {
  auto r = AudioRecorder::start(b, fast());
  return !r ? r.error : "";
}

// Each case breaks one step of startup, in the order they run: finding the device, reading its
// configuration, checking the format, building the stream and playing it. The prefixes in the
// expected text show which step failed.
TEST(AudioRecorder, StartFailures) {
  auto none = std::make_shared<FakeBackend>();
  none->device.reset();
  EXPECT_EQ(start_error(none), "no input device available");

  auto config = std::make_shared<FakeBackend>();
  config->device->config = Result<DeviceConfig>::failure("busy");
  EXPECT_EQ(start_error(config), "input config: busy");

  for (auto f : {SampleFormat::I32, SampleFormat::F64}) {
    auto b = std::make_shared<FakeBackend>();
    b->device->config = DeviceConfig{48000, 2, f};
    EXPECT_EQ(start_error(b), std::string("unsupported format: ") + sample_format_text(f));
  }
  auto build = std::make_shared<FakeBackend>();
  build->build_error = "no such device";
  EXPECT_EQ(start_error(build), "build stream: no such device");

  auto play = std::make_shared<FakeBackend>();
  play->play_error = "device busy";
  EXPECT_EQ(start_error(play), "stream play: device busy");
}

// The build takes 1500 ms against a 200 ms limit, so the start gives up while the worker is still
// inside build_stream().
TEST(AudioRecorder, AWorkerThatOutlivesItsStarterEnds) {
  auto slow = std::make_shared<FakeBackend>();
  slow->build_delay = 1500ms;
  RecorderTimings t = fast();
  t.init_timeout = 200ms;
  auto r = AudioRecorder::start(slow, t);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error, "audio worker init timeout");
  // The detached worker finishes starting, sees that nobody holds it and lets the stream go.
  for (int i = 0; i < 500 && !(slow->builds == 1 && slow->stream_released); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(slow->stream_released);
}

// The second start must wait for the first worker to finish building and release its stream before
// it queries the device. Two builds with no overlap show that it waited rather than sharing the
// audio system.
TEST(AudioRecorder, ARetriedStartWaitsForTheWorkerLeftRunning) {
  auto slow = std::make_shared<FakeBackend>();
  slow->build_delay = 1000ms;
  RecorderTimings t = fast();
  t.init_timeout = 100ms;
  auto first = AudioRecorder::start(slow, t);
  ASSERT_FALSE(first);
  // Retried at once, while the first worker is still opening its stream.
  t.init_timeout = 30s;
  auto second = AudioRecorder::start(slow, t);
  ASSERT_TRUE(second) << second.error;
  EXPECT_EQ(slow->builds, 2);
  EXPECT_FALSE(slow->overlapped) << "two threads used the audio system at once";
  // Someone else's start while this recorder lives is refused once its wait is over.
  t.init_timeout = 50ms;
  // `second` still holds the audio system, so this start times out waiting for ownership and never
  // reaches the device.
  auto third = AudioRecorder::start(slow, t);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error, "audio worker busy: an earlier start has not ended");
}

// The chosen values are exact in binary floating point, so plain equality works: 16384 / 32768 is
// 0.5, and the unsigned midpoint 32768 becomes 0.
TEST(AudioRecorder, MonoMix) {
  float out[2];
  const float stereo[] = {0.5f, -0.5f, 1.0f, 0.0f};
  mix_to_mono(SampleFormat::F32, stereo, 2, 2, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.5f);
  const std::int16_t i16[] = {16384, 16384};
  mix_to_mono(SampleFormat::I16, i16, 1, 2, out);
  EXPECT_EQ(out[0], 0.5f);
  const std::uint16_t u16[] = {32768, 0};
  mix_to_mono(SampleFormat::U16, u16, 2, 1, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], -1.0f);
}

// The fake device already runs at 16 kHz mono, so the recording is expected to equal the input
// sample for sample.
TEST(AudioRecorder, RecordsBetweenStartAndStop) {
  auto b = std::make_shared<FakeBackend>();
  auto r = make(b);
  EXPECT_FALSE(b->playing);                    // paused while idle
  b->deliver(std::vector<float>(5000, 0.9f));  // not recording: dropped
  ASSERT_EQ(r->start_recording(), std::nullopt);
  // generous: the worker may be slow to resume the stream on a loaded machine
  for (int i = 0; i < 1000 && !b->playing; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(b->playing);
  std::vector<float> speech(10000);
  for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = static_cast<float>(i % 100) / 100;
  // All 10000 samples fit in the 32000-sample ring, so none are lost even if the worker does not
  // run during the delivery.
  b->deliver(speech);
  auto got = r->stop_recording();
  ASSERT_TRUE(got) << got.error;
  EXPECT_EQ(*got.value, speech);
  // the worker pauses the stream after handing the samples over
  for (int i = 0; i < 1000 && b->playing; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(b->playing);
}

// With no audio at all, a stop still waits a full `drain_quiet` from its own beginning, and an
// empty recording is a success rather than an error.
TEST(AudioRecorder, StopRightAfterStartWaitsForTheDrain) {
  auto b = std::make_shared<FakeBackend>();
  RecorderTimings t = fast();
  t.drain_quiet = 200ms;
  auto r = make(b, t);
  auto begin = std::chrono::steady_clock::now();
  r->start_recording();
  auto got = r->stop_recording();
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 200ms);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got.value->empty());
}

TEST(AudioRecorder, FortyEightKilohertzStereoBecomesSixteenKilohertzMono) {
  auto b = std::make_shared<FakeBackend>();
  b->device->config = DeviceConfig{48000, 2, SampleFormat::I16};
  auto r = make(b);
  r->start_recording();
  for (int i = 0; i < 1000 && !b->playing; ++i) std::this_thread::sleep_for(5ms);
  // 96000 interleaved samples are 48000 frames, one second of stereo.
  b->deliver(std::vector<std::int16_t>(2 * 48000, 1000), 2);
  auto got = r->stop_recording();
  ASSERT_TRUE(got);
  // The expected length rounds the input up to whole blocks of 1024: 48000 / 1024 is 46.875, so 47
  // blocks or 48128 frames, and a third of that is about 16042.7 samples.
  double padded = std::ceil(48000 / 1024.0) * 1024;
  EXPECT_NEAR(static_cast<double>(got.value->size()), padded / 3, 1.0);
}

// A loud recording is followed by a silent one at 44100 Hz, where the resampler has real work to
// do. Any nonzero sample in the second would have come from the ring, the resampler or the buffer
// of the first.
TEST(AudioRecorder, NothingOfOneRecordingReachesTheNext) {
  auto b = std::make_shared<FakeBackend>();
  b->device->config = DeviceConfig{44100, 1, SampleFormat::F32};
  auto r = make(b);
  for (float level : {0.8f, 0.0f}) {
    r->start_recording();
    for (int i = 0; i < 1000 && !b->playing; ++i) std::this_thread::sleep_for(5ms);
    b->deliver(std::vector<float>(20000, level));
    auto got = r->stop_recording();
    ASSERT_TRUE(got);
    if (level == 0.0f) {
      for (float s : *got.value) ASSERT_EQ(s, 0.0f);
    }
  }
}

// The loss is noticed by the worker's periodic check or by the one inside the stop, whichever
// comes first; both give the same error.
TEST(AudioRecorder, ALostDeviceIsAnErrorAtStop) {
  auto b = std::make_shared<FakeBackend>();
  auto r = make(b);
  r->start_recording();
  for (int i = 0; i < 1000 && !b->playing; ++i) std::this_thread::sleep_for(5ms);
  b->alive = false;
  auto got = r->stop_recording();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error, "audio stream error: input device lost");
  // The next start builds the stream anew.
  b->alive = true;
  // The lost stream was dropped when the failure was recorded, so the next start has to build
  // exactly one more.
  int before = b->builds;
  r->start_recording();
  auto again = r->stop_recording();
  EXPECT_TRUE(again);
  EXPECT_EQ(b->builds, before + 1);
}

// Polls for up to about five seconds and then evaluates the condition once more for the result.
bool wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

// The device claims to be alive throughout, so only the missing callbacks can reveal the loss. The
// two cases exercise the two limits: 1500 ms before any buffer has come, 1000 ms after.
TEST(AudioRecorder, AStreamThatStopsDeliveringHasLostItsDevice) {
  struct Case {
    const char* what;
    bool first_buffer;
  };
  for (auto c : {Case{"no first buffer", false}, Case{"silent after the first buffers", true}}) {
    SCOPED_TRACE(c.what);
    auto b = std::make_shared<FakeBackend>();
    RecorderTimings t = fast();
    t.first_buffer_limit = 1500ms;
    t.quiet_limit = 1000ms;
    auto r = make(b, t);
    r->start_recording();
    ASSERT_TRUE(wait_for([&] { return bool(b->playing); }));
    // Ten buffers of 441 frames move the watchdog from its first-buffer limit to the shorter quiet
    // limit.
    if (c.first_buffer) b->deliver(std::vector<float>(4410, 0.5f));
    EXPECT_FALSE(r->input_failed());
    ASSERT_TRUE(wait_for([&] { return r->input_failed(); }));
    EXPECT_TRUE(b->stream_released);  // let go of at once, not at the stop
    auto got = r->stop_recording();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error, "audio stream error: input device lost");
    // The stop clears the failure before it replies, so the flag is already down here.
    EXPECT_FALSE(r->input_failed());
  }
}

// Takes one recorder through losing its device, starting without one and getting it back, without
// creating it anew.
TEST(AudioRecorder, AStartWithoutADeviceFailsTheRecordingUntilOneIsBack) {
  auto b = std::make_shared<FakeBackend>();
  auto r = make(b);
  r->start_recording();
  ASSERT_TRUE(wait_for([&] { return bool(b->playing); }));
  b->alive = false;
  ASSERT_TRUE(wait_for([&] { return r->input_failed(); }));
  (void)r->stop_recording();
  // Gone from the system: the next recording fails at once with the no-microphone error.
  b->alive = true;
  // With liveness restored, the coming failure can only be due to the missing device. The worker
  // looks for it again because the old stream is gone.
  b->device.reset();
  r->start_recording();
  ASSERT_TRUE(wait_for([&] { return r->input_failed(); }));
  auto got = r->stop_recording();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error, "no input device available");
  // Back: recording works again.
  b->device = InputDevice{"fake mic", DeviceConfig{16000, 1, SampleFormat::F32}};
  r->start_recording();
  ASSERT_TRUE(wait_for([&] { return bool(b->playing); }));
  b->deliver(std::vector<float>(8000, 0.25f));
  got = r->stop_recording();
  ASSERT_TRUE(got) << got.error;
  EXPECT_EQ(*got.value, std::vector<float>(8000, 0.25f));
}

// Dropping the handle joins the worker, so the stream must be released by the time reset()
// returns. The time limit checks that the shutdown wakes the worker promptly.
TEST(AudioRecorder, DroppingTheHandleEndsTheWorker) {
  auto b = std::make_shared<FakeBackend>();
  auto r = make(b);
  auto begin = std::chrono::steady_clock::now();
  r.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 500ms);
  EXPECT_TRUE(b->stream_released);
}

}  // namespace
}  // namespace kova::voice
