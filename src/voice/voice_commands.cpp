/*
 * Builds the table of voice commands: each handler reads its arguments, calls the voice function
 * and turns the outcome into a reply. Commands that touch the dictation state are queued on one
 * worker thread and reply from there. The shortcut commands run inside the handler, and text
 * injection replies from the host's callback.
 */
#include "src/voice/voice_commands.h"

#include <functional>

#include "src/lib/serial_thread.h"

namespace kova::voice {

namespace {

// The dictation's start and stop wait for threads and open the microphone, which takes seconds:
// they run here, one at a time and in the order asked, so the main thread keeps drawing windows.
SerialThread& voice_command_thread() {
  // The first call creates the thread, once even if calls race. The object is never deleted, so no
  // destructor runs for it at exit.
  static auto* t = new SerialThread("voice-commands");  // for the life of the process
  return *t;
}

using fw::Invocation;
using fw::Outcome;
using fw::Reply;

// An empty Error means success; otherwise its content becomes the failure.
Outcome from_error(const Error& e) { return e ? Outcome::failure(*e) : Outcome::success(); }

// The lookup is dereferenced directly, so the application must already manage both states when a
// command uses them.
NativeVoiceState& dictation_state(fw::App& app) { return *app.state().get<NativeVoiceState>(); }
VoiceHotkeyState& shortcut_state(fw::App& app) { return *app.state().get<VoiceHotkeyState>(); }

}  // namespace

// Handlers that need the host capture their own copy, so they keep working after this function
// returns.
fw::CommandGroup voice_commands(VoiceCommandHost host) {
  fw::CommandGroup g;
  g["init_native_voice"] = {[host](fw::App& app, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(shortcut, read_string, "shortcut");
    KOVA_ARG(mode, read_string, "mode");
    // The work may run after the handler has returned, so it holds copies of the arguments and not
    // `inv`. `app` is held by reference and must outlive the queue.
    voice_command_thread().post([&app, host, shortcut, mode, reply] {
      reply(from_error(init_native_voice(dictation_state(app), host.dictation(app), shortcut, mode)));
    });
  }};
  g["shutdown_native_voice"] = {[](fw::App& app, const Invocation&, Reply reply) {
    // Queued behind any start asked earlier, so it shuts down what that start set up instead of
    // overtaking it.
    voice_command_thread().post([&app, reply] {
      shutdown_native_voice(dictation_state(app));
      reply(Outcome::success());
    });
  }};
  // These two are quick, but go the same way so that they apply after a start asked before them.
  g["update_voice_hotkey"] = {[](fw::App& app, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(shortcut, read_string, "shortcut");
    voice_command_thread().post(
        [&app, shortcut, reply] { reply(from_error(update_voice_hotkey(dictation_state(app), shortcut))); });
  }};
  g["update_voice_mode"] = {[](fw::App& app, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(mode, read_string, "mode");
    voice_command_thread().post([&app, mode, reply] {
      update_voice_mode(dictation_state(app), mode);
      reply(Outcome::success());
    });
  }};
  g["inject_text_via_clipboard"] = {[host](fw::App&, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(text, read_string, "text");
    // The handler returns without waiting; the copied reply goes out when the host reports the
    // result.
    host.inject_text(text, [reply](Error err) { reply(from_error(err)); });
  }};
  g["sync_voice_state"] = {[](fw::App& app, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(recording, read_bool, "recording");
    KOVA_ARG(processing, read_bool, "processing");
    // Uses the shortcut path's own state, so it need not queue behind a slow dictation start.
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
    // The cancel key needs only the host's shortcuts, no voice state.
    reply(from_error(register_voice_cancel_hotkey(host.shortcuts(app))));
  }};
  g["unregister_voice_cancel_hotkey"] = {[host](fw::App& app, const Invocation&, Reply reply) {
    unregister_voice_cancel_hotkey(host.shortcuts(app));
    reply(Outcome::success());
  }};
  return g;
}

}  // namespace kova::voice
