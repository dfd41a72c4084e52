#include "src/voice/native_voice.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace kova::voice {
namespace {

using namespace std::chrono_literals;

struct NullHost : VoiceHost {
  void notch_update(const std::string&, const Error&) override {}
  void set_recording_tooltip(bool) override {}
  void set_recording_width() override {}
  Error post_paste(PasteJob job) override {
    job.done(std::nullopt);
    return std::nullopt;
  }
};

struct CountingRecorder : VoiceRecorder {
  static inline std::atomic<int> alive{0};
  static inline std::atomic<int> starts{0}, stops{0};
  CountingRecorder() { ++alive; }
  ~CountingRecorder() override { --alive; }
  Error start_recording() override {
    ++starts;
    return std::nullopt;
  }
  Result<Recording> stop_recording() override {
    ++stops;
    return Recording(8000);
  }
};

// Polls `done` until it holds; 30 s only guard against a coordinator that never gets there.
bool wait_for(const std::function<bool()>& done) {
  for (auto give_up = std::chrono::steady_clock::now() + 30s; !done();) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The coordinator takes a press within 30 ms of the one before (or of its own start) for a
// bounce of the key. The rules stamp presses with the real clock, so real time has to pass:
// this is a gap between two presses, not a wait for anything to be ready.
void past_the_bounce_window() { std::this_thread::sleep_for(40ms); }

struct Rig {
  NativeVoiceState state;
  NativeVoicePlatform platform;
  int listeners = 0;
  Error recorder_error;
  std::atomic<int> transcriptions{0};
  Rig() {
    platform.spawn_listener = [this] {
      ++listeners;
      return std::make_shared<HotkeyListenerShared>();
    };
    platform.start_recorder = [this]() -> Result<std::unique_ptr<VoiceRecorder>> {
      if (recorder_error) return Result<std::unique_ptr<VoiceRecorder>>::failure(*recorder_error);
      return std::unique_ptr<VoiceRecorder>(new CountingRecorder);
    };
    platform.host = std::make_shared<NullHost>();
    platform.start_transcription = [this](TranscriptionJob) { ++transcriptions; };
    platform.tick = 20ms;
  }
  ~Rig() { shutdown_native_voice(state); }
  bool has_coordinator() {
    std::lock_guard<std::mutex> lock(state.coordinator_mu);
    return state.coordinator.has_value();
  }
  // Presses the registered combination through the listener's rules.
  void press_and_release(HotkeyEventRules& rules, const Combination& keys) {
    for (Key k : keys) rules.handle({k, true});
    for (Key k : keys) rules.handle({k, false});
  }
};

TEST(NativeVoice, AnInvalidShortcutChangesNothing) {
  Rig r;
  EXPECT_EQ(init_native_voice(r.state, r.platform, "alt+", "toggle"), "unknown key: ");
  EXPECT_EQ(r.listeners, 0);
  EXPECT_FALSE(r.has_coordinator());
}

TEST(NativeVoice, InitTwiceLeavesOneOfEachAndReusesTheListener) {
  Rig r;
  ASSERT_EQ(init_native_voice(r.state, r.platform, "alt+shift+v", "toggle"), std::nullopt);
  ASSERT_EQ(init_native_voice(r.state, r.platform, "alt+shift+v", "push-to-talk"), std::nullopt);
  EXPECT_EQ(r.listeners, 1);
  EXPECT_EQ(CountingRecorder::alive, 1);
  EXPECT_TRUE(r.has_coordinator());
  EXPECT_FALSE(r.state.listener->listener_paused);
  shutdown_native_voice(r.state);
  shutdown_native_voice(r.state);  // harmless
  EXPECT_EQ(CountingRecorder::alive, 0);
  EXPECT_TRUE(r.state.listener->listener_paused);
  EXPECT_FALSE(r.has_coordinator());
  ASSERT_EQ(init_native_voice(r.state, r.platform, "rightalt", "toggle"), std::nullopt);
  EXPECT_EQ(r.listeners, 1);
  r.state.listener->listener_alive = false;  // its thread died: the next init starts another
  ASSERT_EQ(init_native_voice(r.state, r.platform, "rightalt", "toggle"), std::nullopt);
  EXPECT_EQ(r.listeners, 2);
}

TEST(NativeVoice, TheModeTextIsExact) {
  for (auto [mode, stops_on_release] : {std::pair{"push-to-talk", true}, std::pair{"Push-To-Talk", false}}) {
    Rig r;
    ASSERT_EQ(init_native_voice(r.state, r.platform, "rightalt", mode), std::nullopt);
    HotkeyEventRules rules(*r.state.listener);
    const int starts = CountingRecorder::starts, stops = CountingRecorder::stops;
    past_the_bounce_window();
    r.press_and_release(rules, {keys::RightAlt});
    // A second press ends a toggle recording: the release between the two has been handled by then.
    ASSERT_TRUE(wait_for([&] { return CountingRecorder::starts == starts + 1; })) << mode;
    if (stops_on_release) {
      ASSERT_TRUE(wait_for([&] { return r.transcriptions == 1; })) << mode;
    } else {
      past_the_bounce_window();
      r.press_and_release(rules, {keys::RightAlt});
      ASSERT_TRUE(wait_for([&] { return CountingRecorder::stops == stops + 1; })) << mode;
      EXPECT_EQ(CountingRecorder::starts, starts + 1) << mode << ": the release stopped the first recording";
      ASSERT_TRUE(wait_for([&] { return r.transcriptions == 1; })) << mode;
    }
  }
}

TEST(NativeVoice, UpdatesBeforeInitChangeNothing) {
  Rig r;
  update_voice_mode(r.state, "push-to-talk");
  EXPECT_EQ(update_voice_hotkey(r.state, "alt+v"), std::nullopt);
  EXPECT_EQ(update_voice_hotkey(r.state, "alt+1"), "unknown letter: 1");
  EXPECT_EQ(r.listeners, 0);
}

TEST(NativeVoice, NoMicrophoneReturnsTheRecorderErrorAndNothingIsSent) {
  Rig r;
  ASSERT_EQ(init_native_voice(r.state, r.platform, "rightalt", "toggle"), std::nullopt);
  r.recorder_error = "no input device available";
  EXPECT_EQ(init_native_voice(r.state, r.platform, "rightalt", "toggle"), "no input device available");
  EXPECT_FALSE(r.has_coordinator());
  HotkeyEventRules rules(*r.state.listener);
  r.press_and_release(rules, {keys::RightAlt});  // the old target is gone: the send fails quietly
  EXPECT_EQ(r.transcriptions, 0);
  EXPECT_EQ(CountingRecorder::alive, 0) << "no recorder is left to record";
}

TEST(NativeVoice, HotkeyUpdateTakesEffect) {
  Rig r;
  ASSERT_EQ(init_native_voice(r.state, r.platform, "rightalt", "toggle"), std::nullopt);
  ASSERT_EQ(update_voice_hotkey(r.state, "rightshift"), std::nullopt);
  HotkeyEventRules rules(*r.state.listener);
  const int starts = CountingRecorder::starts;
  past_the_bounce_window();
  r.press_and_release(rules, {keys::RightShift});
  ASSERT_TRUE(wait_for([&] { return CountingRecorder::starts == starts + 1; })) << "the new key started nothing";
  past_the_bounce_window();
  r.press_and_release(rules, {keys::RightShift});
  ASSERT_TRUE(wait_for([&] { return r.transcriptions == 1; }));
  EXPECT_EQ(r.transcriptions, 1);
}

// The main loop as a queue that runs only when the test says: pastes wait in it.
struct MainLoopHost : VoiceHost {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<PasteJob> queued;
  void notch_update(const std::string&, const Error&) override {}
  void set_recording_tooltip(bool) override {}
  void set_recording_width() override {}
  Error post_paste(PasteJob job) override {
    std::lock_guard<std::mutex> lock(mu);
    queued.push_back(std::move(job));
    cv.notify_all();
    return std::nullopt;
  }
};

struct KeptClipboard : Clipboard {
  std::string text;
  Error set_text(const std::string& t) override {
    text = t;
    return std::nullopt;
  }
};

struct CountingTyper : KeyboardTyper {
  std::shared_ptr<std::atomic<int>> typed;
  Error type(const std::vector<TypedUnit>&, const std::atomic<bool>*) override {
    ++*typed;
    return std::nullopt;
  }
};

TEST(NativeVoice, ASettingsChangeDuringAPasteNeitherWaitsForTheMainLoopNorLosesTheText) {
  for (bool reinit : {false, true}) {
    SCOPED_TRACE(reinit ? "init_native_voice" : "shutdown_native_voice");
    Rig r;
    auto host = std::make_shared<MainLoopHost>();
    r.platform.host = host;
    r.platform.paste_timeout = std::chrono::hours(1);  // only the shutdown may end the wait
    r.platform.start_transcription = [](TranscriptionJob j) { j.reply.send(CoordinatorMessage::done(j.id, "hello")); };
    ASSERT_EQ(init_native_voice(r.state, r.platform, "rightalt", "push-to-talk"), std::nullopt);
    {
      // A press stamped past the coordinator's 30 ms start-up filter, then the release.
      std::lock_guard<std::mutex> lock(r.state.coordinator_mu);
      r.state.coordinator->send(CoordinatorMessage::hotkey(true, std::chrono::steady_clock::now() + 1s));
      r.state.coordinator->send(CoordinatorMessage::hotkey(false));
    }
    {
      std::unique_lock<std::mutex> lock(host->mu);
      host->cv.wait(lock, [&] { return !host->queued.empty(); });
    }
    // This thread is the main loop, and it is busy with the settings command: the coordinator's
    // paste cannot run until the command returns.
    if (reinit)
      ASSERT_EQ(init_native_voice(r.state, r.platform, "rightalt", "toggle"), std::nullopt);
    else
      shutdown_native_voice(r.state);
    // The loop runs again: too late to type into whatever has the focus now, but not lost.
    KeptClipboard clipboard;
    auto typed = std::make_shared<std::atomic<int>>(0);
    {
      TypingWorker worker([typed]() -> Result<std::unique_ptr<KeyboardTyper>> {
        auto t = std::make_unique<CountingTyper>();
        t->typed = typed;
        return std::unique_ptr<KeyboardTyper>(std::move(t));
      });
      std::lock_guard<std::mutex> lock(host->mu);
      ASSERT_EQ(host->queued.size(), 1u);
      run_paste_job(std::move(host->queued[0]), clipboard, worker);
    }  // the worker has finished whatever it was given
    EXPECT_EQ(clipboard.text, "hello");
    EXPECT_EQ(*typed, 0);
  }
}

}  // namespace
}  // namespace kova::voice
