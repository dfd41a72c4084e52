/*
 * Drives a real coordinator thread with a fake host, a fake recorder and a clock that tests move
 * by hand. A test sends one command, waits until the coordinator reports the turn as handled, and
 * then compares the notch events recorded since the last look. Transcription jobs are collected
 * and not run, so the test decides when each is answered and with what. The bounce filter and the
 * recording limit follow the fake clock, while the queue tick and the paste wait run in real time
 * and are set short.
 */
#include "src/voice/coordinator.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace kova::voice {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records what the coordinator shows and answers pastes as paste_mode says. Its methods run on the
// coordinator thread, so the lists are guarded by mu. Some pastes are answered with mu held, which
// works because the coordinator's callback takes the paste wait's mutex and does not call back
// into the host.
struct FakeHost : VoiceHost {
  // Ok and Fail answer inside post_paste, Never keeps the job unanswered, NoDispatch refuses to
  // queue it, and Long answers from another thread after the coordinator's time limit has passed.
  enum class Paste { Ok, Fail, Never, NoDispatch, Long };
  std::mutex mu;
  std::vector<std::string> events, tooltips, pasted;
  int widths = 0;
  Paste paste_mode = Paste::Ok;
  std::vector<PasteJob> held;  // pastes never answered
  // The listener's flags as each event went out: "<event> active=<0|1> typing=<0|1>".
  std::shared_ptr<std::atomic<bool>> active, injecting;
  std::vector<std::string> flags;

  void notch_update(const std::string& type, const std::optional<std::string>& message) override {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back(message ? type + ":" + *message : type);
    // The flags are sampled at the moment of the event, which makes the order visible: an outcome
    // sent before the coordinator had cleared them would be recorded with a 1.
    if (active && injecting)
      flags.push_back(type + " active=" + std::to_string(active->load()) +
                      " typing=" + std::to_string(injecting->load()));
  }
  void set_recording_tooltip(bool recording) override {
    std::lock_guard<std::mutex> lock(mu);
    tooltips.push_back(recording ? "Kovabox - Recording..." : "Kovabox");
  }
  void set_recording_width() override {
    std::lock_guard<std::mutex> lock(mu);
    ++widths;
  }
  Error post_paste(PasteJob job) override {
    std::lock_guard<std::mutex> lock(mu);
    switch (paste_mode) {
      // The job is dropped without calling `done`; the returned error is the whole answer.
      case Paste::NoDispatch: return std::string("event loop gone");
      case Paste::Never: held.push_back(std::move(job)); return std::nullopt;
      case Paste::Fail: job.done(std::string("typing refused")); return std::nullopt;
      case Paste::Ok:
        pasted.push_back(job.text);
        job.done(std::nullopt);
        return std::nullopt;
      case Paste::Long:
        // Begins at once and takes three times the coordinator's wait, as a long text does.
        pasted.push_back(job.text);
        // The thread owns the job and its own reference to the flag, so it does not touch this
        // host, which may be gone by the time it ends.
        std::thread([job = std::move(job), typing = injecting] {
          // Has to happen within the 300 ms paste wait. From then on the coordinator can no longer
          // give the paste up and waits for the answer.
          if (!job.claim->begin()) return job.done(std::string("typing stopped"));
          std::this_thread::sleep_for(900ms);
          // Success is reported only if the flag is still set after 900 ms, so a "voice_done" also
          // proves that keys were ignored for the whole of the typing.
          job.done(typing->load() ? std::nullopt : Error("keys counted while typing"));
        }).detach();
        return std::nullopt;
    }
    return std::nullopt;
  }
  // Empties the list, so the next comparison sees just the events that followed this call.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mu);
    auto out = events;
    events.clear();
    return out;
  }
};

// Polls `done` until it holds; 30 s only guard against a coordinator that never gets there.
bool wait_for(const std::function<bool()>& done) {
  for (auto give_up = Clock::now() + 30s; !done();) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The counters are atomic because the coordinator thread raises them while the test thread reads
// them. The error and sample fields are plain and have to be set while the coordinator is not
// using them.
struct FakeRecorder : VoiceRecorder {
  std::atomic<int> starts{0}, stops{0};
  std::atomic<int> failure_checks{0};  // the coordinator looks at the input on each quiet tick while recording
  std::atomic<bool> lost{false};
  Error start_error, stop_error;
  // Twice kMinSamples, so a recording is long enough unless a test says otherwise.
  std::size_t samples = 16000;
  Error start_recording() override {
    ++starts;
    return start_error;
  }
  Result<Recording> stop_recording() override {
    ++stops;
    if (stop_error) return Result<Recording>::failure(*stop_error);
    return Recording(samples, 0.1f);
  }
  bool input_failed() override {
    ++failure_checks;
    return lost;
  }
};

// One coordinator wired to the fakes. `handle` is declared last and so destroyed first: its
// destructor joins the thread before the mutexes, lists and counters used by the callbacks go
// away.
struct Rig {
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::shared_ptr<LockedRecorder> locked = std::make_shared<LockedRecorder>();
  // Owned by locked->recorder; this plain pointer is for changing and reading the fake from the
  // test.
  FakeRecorder* rec;
  std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(false),
                                     reset = std::make_shared<std::atomic<bool>>(false),
                                     injecting = std::make_shared<std::atomic<bool>>(false);
  std::mutex jobs_mu;
  std::vector<TranscriptionJob> jobs;
  std::shared_ptr<std::atomic<Clock::rep>> clock = std::make_shared<std::atomic<Clock::rep>>(0);
  std::mutex turns_mu;
  std::condition_variable turns_cv;
  // Commands handled so far, guarded by turns_mu. Quiet ticks do not count.
  int turns = 0;
  CoordinatorHandle handle;

  // settle: let a second of the clock pass first, as a running coordinator has behind it.
  explicit Rig(bool settle = true) {
    host->active = active;
    host->injecting = injecting;
    auto r = std::make_unique<FakeRecorder>();
    rec = r.get();
    locked->recorder = std::move(r);
    CoordinatorOptions o;
    o.host = host;
    o.recorder = locked;
    o.address = "ws://127.0.0.1:1";
    o.voice_active = active;
    o.reset_keys = reset;
    o.injecting = injecting;
    // Keeps the job in place of a worker thread, so a transcription stays open until the test
    // replies.
    o.start_transcription = [this](TranscriptionJob j) {
      std::lock_guard<std::mutex> lock(jobs_mu);
      jobs.push_back(std::move(j));
    };
    auto c = clock;
    o.now = [c] { return Clock::time_point(Clock::duration(c->load())); };
    // Real time, unlike o.now: moving the fake clock does not hurry a tick, but the next tick sees
    // the moved clock.
    o.tick = 20ms;
    o.paste_timeout = 300ms;
    o.after_command = [this] {
      std::lock_guard<std::mutex> lock(turns_mu);
      ++turns;
      turns_cv.notify_all();
    };
    handle = spawn_voice_coordinator(std::move(o));
    if (settle) advance(1s);
  }
  void advance(Clock::duration d) { clock->fetch_add(d.count()); }
  Clock::time_point now() const { return Clock::time_point(Clock::duration(clock->load())); }
  // Sends a command and waits until the coordinator has handled it.
  void send(CoordinatorMessage c) {
    // Held from before the send until the wait, so the turn cannot be counted before `before` is
    // read. Shutdown must not go through here: it ends the loop without counting a turn, and the
    // wait would run its full 10 s.
    std::unique_lock<std::mutex> lock(turns_mu);
    int before = turns;
    handle.send(std::move(c));
    ASSERT_TRUE(turns_cv.wait_for(lock, 10s, [&] { return turns > before; }));
  }
  // While recording: waits for the coordinator's quiet tick to have run at least once more.
  void tick() {
    const int before = rec->failure_checks;
    ASSERT_TRUE(wait_for([&] { return rec->failure_checks > before; })) << "no quiet tick while recording";
  }
  // The 100 ms step puts this press outside the 30 ms bounce filter. No key time is sent, so the
  // coordinator takes it from the fake clock.
  void press() { advance(100ms), send(CoordinatorMessage::hotkey(true)); }
  void release() { send(CoordinatorMessage::hotkey(false)); }
  std::size_t job_count() {
    std::lock_guard<std::mutex> lock(jobs_mu);
    return jobs.size();
  }
  // Returns a copy, but its token is the same shared flag that the coordinator sets on a cancel.
  TranscriptionJob job(std::size_t i) {
    std::lock_guard<std::mutex> lock(jobs_mu);
    return jobs.at(i);
  }
  // Replies through the job's own sender, as a worker would. The turn includes the paste, so its
  // outcome has been shown when this returns.
  void answer(std::size_t i, std::string text) {
    auto j = job(i);
    std::unique_lock<std::mutex> lock(turns_mu);
    int before = turns;
    j.reply.send(CoordinatorMessage::done(j.id, std::move(text)));
    ASSERT_TRUE(turns_cv.wait_for(lock, 10s, [&] { return turns > before; }));
  }
};

using Events = std::vector<std::string>;

TEST(Coordinator, ToggleDictationTypesTheTranscript) {
  Rig r;
  r.press();
  EXPECT_EQ(r.host->take(), (Events{"voice_recording"}));
  EXPECT_TRUE(r.active->load());
  EXPECT_EQ(r.host->widths, 1);
  r.press();
  EXPECT_EQ(r.host->take(), (Events{"voice_transcribing"}));
  ASSERT_EQ(r.job_count(), 1u);
  EXPECT_EQ(r.job(0).samples.size(), 16000u);
  EXPECT_EQ(r.job(0).address, "ws://127.0.0.1:1");
  r.answer(0, "hello world");
  EXPECT_EQ(r.host->take(), (Events{"voice_done"}));
  EXPECT_EQ(r.host->pasted, (std::vector<std::string>{"hello world"}));
  EXPECT_FALSE(r.active->load());
  EXPECT_TRUE(r.reset->load());
  EXPECT_FALSE(r.injecting->load());
  // Three changes: the start, the end of the recording, and the return to idle when the answer
  // comes.
  EXPECT_EQ(r.host->tooltips, (std::vector<std::string>{"Kovabox - Recording...", "Kovabox", "Kovabox"}));
}

TEST(Coordinator, APressWithinThirtyMillisecondsIsIgnored) {
  Rig r;
  // With the settled second behind it, this press counts at 1100 ms of the fake clock; the next
  // ones come at 1120 ms and 1135 ms.
  r.press();
  r.advance(20ms);
  r.send(CoordinatorMessage::hotkey(true));
  EXPECT_EQ(r.host->take(), (Events{"voice_recording"}));
  EXPECT_EQ(r.rec->stops, 0);
  // The ignored press did not move the last accepted one: 15 ms later is 35 ms after it.
  r.advance(15ms);
  r.send(CoordinatorMessage::hotkey(true));
  EXPECT_EQ(r.host->take(), (Events{"voice_transcribing"}));
}

// The bounce filter needs a press before: the first one, however soon after the start, records.
TEST(Coordinator, TheFirstPressRightAfterTheStartRecords) {
  // The clock stands at 0. If the filter took a zero time for "no press yet", this press would be
  // 0 ms after it and be dropped.
  Rig r(false);
  r.send(CoordinatorMessage::hotkey(true, r.now()));
  EXPECT_EQ(r.host->take(), (Events{"voice_recording"}));
}

// The filter goes by when the keys went down: presses a busy coordinator takes together still count.
TEST(Coordinator, PressesAreJudgedByWhenTheKeyWentDown) {
  Rig r;
  auto down = r.now() + 100ms;
  // The fake clock stays at 1000 ms for all three sends. Judged by the clock, the second press
  // would come 0 ms after the first and be dropped; judged by key times, it comes 50 ms later and
  // ends the recording.
  r.send(CoordinatorMessage::hotkey(true, down));
  r.send(CoordinatorMessage::hotkey(true, down + 50ms));
  r.send(CoordinatorMessage::hotkey(true, down + 60ms));  // 10 ms after the last one: a bounce
  EXPECT_EQ(r.host->take(), (Events{"voice_recording", "voice_transcribing"}));
  EXPECT_EQ(r.job_count(), 1u);
}

TEST(Coordinator, PushToTalk) {
  Rig r;
  r.send(CoordinatorMessage::set_mode(VoiceMode::PushToTalk));
  r.release();  // idle: ignored
  r.press();
  r.press();  // ignored while recording
  EXPECT_EQ(r.host->take(), (Events{"voice_recording"}));
  r.release();
  EXPECT_EQ(r.host->take(), (Events{"voice_transcribing"}));
  r.release();  // transcribing: ignored
  // Still one job: the second release neither stopped the recorder again nor started another
  // transcription.
  EXPECT_EQ(r.job_count(), 1u);
}

TEST(Coordinator, ModeChangeDuringARecordingAppliesToTheNextKey) {
  Rig r;
  r.press();
  r.send(CoordinatorMessage::set_mode(VoiceMode::PushToTalk));
  // The mode is read when the key moves, not when the recording began, so this release ends a
  // recording that was started in toggle mode.
  r.release();
  EXPECT_EQ(r.host->take(), (Events{"voice_recording", "voice_transcribing"}));
}

TEST(Coordinator, TooShortIsCancelledOnly) {
  // Both sides of the limit: 7999 samples are discarded and 8000 are transcribed.
  for (std::size_t n : {7999u, 8000u}) {
    Rig r;
    r.rec->samples = n;
    r.press();
    r.press();
    if (n == 7999) {
      EXPECT_EQ(r.host->take(), (Events{"voice_recording", "voice_cancelled"}));
      EXPECT_EQ(r.job_count(), 0u);
      EXPECT_FALSE(r.active->load());
      r.press();  // idle again: a new recording starts
      EXPECT_EQ(r.host->take(), (Events{"voice_recording"}));
    } else {
      EXPECT_EQ(r.host->take(), (Events{"voice_recording", "voice_transcribing"}));
      EXPECT_EQ(r.job_count(), 1u);
    }
  }
}

TEST(Coordinator, StopsAtOneHundredEightySeconds) {
  Rig r;
  r.press();
  // One second short of the limit, so quiet ticks leave the recording alone. The further second
  // makes exactly 180 s, which already counts as reached.
  r.advance(179s);
  r.tick();
  EXPECT_EQ(r.job_count(), 0u);
  r.advance(1s);
  ASSERT_TRUE(wait_for([&] { return r.job_count() != 0; }));  // at the next quiet tick
  EXPECT_EQ(r.job_count(), 1u);
  EXPECT_EQ(r.host->take(), (Events{"voice_recording", "voice_transcribing"}));
}

TEST(Coordinator, TheLimitIsCheckedWhileCommandsKeepComing) {
  Rig r;
  r.press();
  r.advance(181s);
  // Sets the mode that is already in force, so the command itself changes nothing. The limit is
  // checked before the command is handled, so the job exists once send() returns.
  r.send(CoordinatorMessage::set_mode(VoiceMode::Toggle));
  EXPECT_EQ(r.job_count(), 1u);
}

TEST(Coordinator, CancelInEachPhase) {
  Rig r;
  r.send(CoordinatorMessage::cancel());  // idle
  EXPECT_EQ(r.host->take(), Events{});
  r.press();
  r.send(CoordinatorMessage::cancel());  // recording
  EXPECT_EQ(r.host->take(), (Events{"voice_recording", "voice_cancelled"}));
  // The recorder is stopped on a cancel too, but what it recorded is thrown away, hence no job.
  EXPECT_EQ(r.rec->stops, 1);
  EXPECT_EQ(r.job_count(), 0u);
  EXPECT_FALSE(r.active->load());
  r.press();
  r.press();
  r.send(CoordinatorMessage::cancel());  // transcribing
  EXPECT_EQ(r.host->take(), (Events{"voice_recording", "voice_transcribing", "voice_cancelled"}));
  EXPECT_TRUE(r.job(0).token->load());
  // The coordinator is idle by now, so the phase check alone drops this answer.
  r.answer(0, "late");
  EXPECT_EQ(r.host->take(), Events{});
  EXPECT_TRUE(r.host->pasted.empty());
}

TEST(Coordinator, AStaleResultIsDropped) {
  Rig r;
  r.press();
  r.press();
  r.send(CoordinatorMessage::cancel());
  r.press();
  r.press();
  ASSERT_EQ(r.job_count(), 2u);
  r.host->take();
  // The phase is Transcribing again, so it is the number that tells the answers apart: this one
  // carries 1 while the coordinator waits for 2.
  r.answer(0, "from the cancelled one");  // arrives while the second transcribes
  EXPECT_EQ(r.host->take(), Events{});
  r.answer(1, "current");
  EXPECT_EQ(r.host->take(), (Events{"voice_done"}));
  EXPECT_EQ(r.host->pasted, (std::vector<std::string>{"current"}));
}

TEST(Coordinator, EmptyTranscriptTypesNothing) {
  Rig r;
  r.press();
  r.press();
  // An empty transcript is a success with nothing to type: "voice_done" appears without a paste
  // being posted.
  r.answer(0, "");
  EXPECT_EQ(r.host->take(), (Events{"voice_recording", "voice_transcribing", "voice_done"}));
  EXPECT_TRUE(r.host->pasted.empty());
}

TEST(Coordinator, PasteOutcomes) {
  struct Case {
    FakeHost::Paste mode;
    const char* event;
  };
  // Fail answers with an error, NoDispatch cannot queue the paste, Never runs into the 300 ms
  // limit, and Long begins in time and is waited for although it takes 900 ms.
  for (auto c : {Case{FakeHost::Paste::Fail, "voice_error:typing refused"},
                 Case{FakeHost::Paste::NoDispatch, "voice_error:event loop gone"},
                 Case{FakeHost::Paste::Never, "voice_error:paste injection timeout; the text is on the clipboard"},
                 Case{FakeHost::Paste::Long, "voice_done"}}) {
    Rig r;
    r.host->paste_mode = c.mode;
    r.press();
    r.press();
    r.host->take();
    r.answer(0, "text");  // returns once the paste has been given up on, for Never
    EXPECT_EQ(r.host->take(), (Events{c.event}));
    EXPECT_FALSE(r.injecting->load());
    if (c.mode == FakeHost::Paste::Never) {
      ASSERT_EQ(r.host->held.size(), 1u);
      EXPECT_TRUE(r.host->held[0].claim->given_up());
      // When the main thread runs it at last, the late paste types nothing but keeps the text.
      struct Kept : Clipboard {
        std::string text;
        Error set_text(const std::string& t) override { return text = t, std::nullopt; }
      } clipboard;
      // This source of keyboards fails when asked, so nothing could be typed even if the late
      // paste reached the worker.
      TypingWorker worker([]() -> Result<std::unique_ptr<KeyboardTyper>> {
        return Result<std::unique_ptr<KeyboardTyper>>::failure("must not type");
      });
      bool answered = false;
      // Replaces the coordinator's callback to show that a paste already given up is not answered.
      r.host->held[0].done = [&](Error) { answered = true; };
      run_paste_job(std::move(r.host->held[0]), clipboard, worker);
      // The clipboard is filled before the claim is looked at, which is why the text is there
      // although the paste had been given up.
      EXPECT_EQ(clipboard.text, "text");
      EXPECT_FALSE(answered);
    }
    r.press();  // idle again
    EXPECT_EQ(r.host->take(), (Events{"voice_recording"}));
  }
}

TEST(Coordinator, RecorderAndTranscriptionFailures) {
  Rig r;
  r.rec->start_error = "no input device";
  r.press();
  EXPECT_EQ(r.host->take(), (Events{"voice_error:no input device"}));
  EXPECT_FALSE(r.active->load());
  // A failed start returns before the tooltip is touched, and it does not pass through
  // back_to_idle().
  EXPECT_TRUE(r.host->tooltips.empty());
  r.rec->start_error.reset();
  r.rec->stop_error = "stop timeout";
  r.press();
  r.press();
  EXPECT_EQ(r.host->take(), (Events{"voice_recording", "voice_error:stop timeout"}));
  EXPECT_FALSE(r.active->load());
  // A failed stop does go back to idle and asks for the keys to be reset, unlike the failed start
  // above.
  EXPECT_TRUE(r.reset->load());
  r.rec->stop_error.reset();
  r.press();
  r.press();
  {
    // Index 0, because the failed stop made no job. The reply is sent by hand since answer() sends
    // a text, not an error.
    auto j = r.job(0);
    std::unique_lock<std::mutex> lock(r.turns_mu);
    int before = r.turns;
    j.reply.send(CoordinatorMessage::failed(j.id, "ws connect: Connection refused"));
    ASSERT_TRUE(r.turns_cv.wait_for(lock, 10s, [&] { return r.turns > before; }));
  }
  EXPECT_EQ(r.host->take(),
            (Events{"voice_recording", "voice_transcribing", "voice_error:ws connect: Connection refused"}));
}

TEST(Coordinator, AMicrophoneLostWhileRecordingEndsItWithTheRecordersError) {
  Rig r;
  r.press();
  // Set before `lost`: from the moment that flag is true, a quiet tick may stop the recorder and
  // read this error.
  r.rec->stop_error = "audio stream error: input device lost";
  r.rec->lost = true;
  ASSERT_TRUE(wait_for([&] {  // noticed at a quiet tick
    // Locked because no command is in flight to wait for; the coordinator adds the event on its
    // own at a quiet tick.
    std::lock_guard<std::mutex> lock(r.host->mu);
    return r.host->events.size() == 2;
  }));
  EXPECT_EQ(r.host->take(), (Events{"voice_recording", "voice_error:audio stream error: input device lost"}));
  EXPECT_EQ(r.rec->stops, 1);
  EXPECT_EQ(r.job_count(), 0u);
  EXPECT_TRUE(r.reset->load());
  EXPECT_EQ(r.host->tooltips.back(), "Kovabox");
  // Idle again: the next press records, and a loss is only looked at while recording.
  r.rec->lost = false;
  r.rec->stop_error.reset();
  r.press();
  r.press();
  EXPECT_EQ(r.host->take(), (Events{"voice_recording", "voice_transcribing"}));
  EXPECT_EQ(r.job_count(), 1u);
}

TEST(Coordinator, ShutdownDuringARecordingStopsTheRecorderQuietly) {
  Rig r;
  r.press();
  r.host->take();
  // Called on the handle, not through send(): it joins the thread, so the checks below see its
  // final state.
  r.handle.shutdown();
  EXPECT_EQ(r.rec->stops, 1);
  EXPECT_EQ(r.host->take(), Events{});
  EXPECT_FALSE(r.active->load());
  // The coordinator closes the queue as it ends, so a sender that outlives it gets false.
  EXPECT_FALSE(r.handle.sender().send(CoordinatorMessage::cancel()));  // gone
}

TEST(Coordinator, ShutdownCancelsARunningTranscription) {
  Rig r;
  r.press();
  r.press();
  r.handle.shutdown();
  // The token is the worker's sign to give up; the job copy kept by the test shares it with the
  // coordinator.
  EXPECT_TRUE(r.job(0).token->load());
}

// Whoever sees an outcome may press the hotkey at once: by then the coordinator is idle and the
// listener counts keys again (it ignores them while text is typed).
TEST(Coordinator, AnOutcomeIsShownOnceTheNextPressWouldBeHeard) {
  // `run` leads a fresh rig to one outcome and `last` is the event expected at its end.
  struct Case {
    const char* name;
    std::function<void(Rig&)> run;
    const char* last;
  };
  const std::vector<Case> cases = {
      {"typed", [](Rig& r) { r.press(), r.press(), r.answer(0, "text"); }, "voice_done"},
      {"typing failed",
       [](Rig& r) { r.host->paste_mode = FakeHost::Paste::Fail, r.press(), r.press(), r.answer(0, "text"); },
       "voice_error"},
      {"no main loop",
       [](Rig& r) { r.host->paste_mode = FakeHost::Paste::NoDispatch, r.press(), r.press(), r.answer(0, "text"); },
       "voice_error"},
      {"paste timeout",
       [](Rig& r) { r.host->paste_mode = FakeHost::Paste::Never, r.press(), r.press(), r.answer(0, "text"); },
       "voice_error"},
      {"stop failed", [](Rig& r) { r.rec->stop_error = "stop timeout", r.press(), r.press(); }, "voice_error"},
      {"too short", [](Rig& r) { r.rec->samples = 10, r.press(), r.press(); }, "voice_cancelled"},
      {"cancelled", [](Rig& r) { r.press(), r.send(CoordinatorMessage::cancel()); }, "voice_cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    c.run(r);
    std::lock_guard<std::mutex> lock(r.host->mu);
    ASSERT_FALSE(r.host->flags.empty());
    // The last event alone matters here. Both flags must read 0 in it, although they were set
    // along the way: active during the recording, typing during a paste.
    EXPECT_EQ(r.host->flags.back(), std::string(c.last) + " active=0 typing=0");
  }
}

}  // namespace
}  // namespace kova::voice
