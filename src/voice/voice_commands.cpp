#include "src/voice/voice_commands.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kova::voice {

namespace {

// The dictation's start and stop wait for threads and open the microphone, which takes seconds:
// they run here, one at a time and in the order asked, so the main thread keeps drawing windows.
class VoiceCommandThread {
 public:
  static VoiceCommandThread& get() {
    static auto* t = new VoiceCommandThread;  // detached, for the life of the process
    return *t;
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  VoiceCommandThread() {
    std::thread([this] {
      pthread_setname_np(pthread_self(), "voice-commands");
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock<std::mutex> lock(mu_);
          cv_.wait(lock, [&] { return !jobs_.empty(); });
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        job();
      }
    }).detach();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
};

using fw::Invocation;
using fw::Outcome;
using fw::Reply;

Outcome from_error(const std::optional<std::string>& e) { return e ? Outcome::failure(*e) : Outcome::success(); }

NativeVoiceState& dictation_state(fw::App& app) { return *app.state().get<NativeVoiceState>(); }
VoiceHotkeyState& shortcut_state(fw::App& app) { return *app.state().get<VoiceHotkeyState>(); }

}  // namespace

fw::CommandGroup voice_commands(VoiceCommandHost host) {
  fw::CommandGroup g;
  g["init_native_voice"] = {[host](fw::App& app, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(shortcut, read_string, "shortcut");
    KOVA_ARG(mode, read_string, "mode");
    VoiceCommandThread::get().post([&app, host, shortcut, mode, reply] {
      reply(from_error(init_native_voice(dictation_state(app), host.dictation(app), shortcut, mode)));
    });
  }};
  g["shutdown_native_voice"] = {[](fw::App& app, const Invocation&, Reply reply) {
    VoiceCommandThread::get().post([&app, reply] {
      shutdown_native_voice(dictation_state(app));
      reply(Outcome::success());
    });
  }};
  // These two are quick, but go the same way so that they apply after a start asked before them.
  g["update_voice_hotkey"] = {[](fw::App& app, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(shortcut, read_string, "shortcut");
    VoiceCommandThread::get().post(
        [&app, shortcut, reply] { reply(from_error(update_voice_hotkey(dictation_state(app), shortcut))); });
  }};
  g["update_voice_mode"] = {[](fw::App& app, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(mode, read_string, "mode");
    VoiceCommandThread::get().post([&app, mode, reply] {
      update_voice_mode(dictation_state(app), mode);
      reply(Outcome::success());
    });
  }};
  g["inject_text_via_clipboard"] = {[host](fw::App&, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(text, read_string, "text");
    host.inject_text(text, [reply](std::optional<std::string> err) { reply(from_error(err)); });
  }};
  g["sync_voice_state"] = {[](fw::App& app, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(recording, read_bool, "recording");
    KOVA_ARG(processing, read_bool, "processing");
    sync_voice_state(shortcut_state(app), recording, processing);
    reply(Outcome::success());
  }};
  g["register_global_voice_hotkey"] = {[host](fw::App& app, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(shortcut, read_string, "shortcut");
    reply(from_error(register_global_voice_hotkey(shortcut_state(app), host.shortcuts(app), shortcut)));
  }};
  g["unregister_global_voice_hotkey"] = {[host](fw::App& app, const Invocation&, Reply reply) {
    reply(from_error(unregister_global_voice_hotkey(shortcut_state(app), host.shortcuts(app))));
  }};
  g["register_voice_cancel_hotkey"] = {[host](fw::App& app, const Invocation&, Reply reply) {
    reply(from_error(register_voice_cancel_hotkey(host.shortcuts(app))));
  }};
  g["unregister_voice_cancel_hotkey"] = {[host](fw::App& app, const Invocation&, Reply reply) {
    unregister_voice_cancel_hotkey(host.shortcuts(app));
    reply(Outcome::success());
  }};
  return g;
}

}  // namespace kova::voice
