/*
 * Builds, replaces and tears down the running voice pieces: key listener, coordinator and
 * recorder. Each piece has its own mutex in the state, and no two of them are held together here.
 * The coordinator is swapped out under its lock and destroyed after the lock is released, as
 * destruction waits for a thread. The listener is kept across shutdown and reused while it is
 * alive.
 */
#include "src/voice/native_voice.h"

#include <cstdio>

namespace kova::voice {

Error init_native_voice(NativeVoiceState& s, const NativeVoicePlatform& p, const std::string& shortcut,
                        const std::string& mode) {
  // Parsing comes first so that a bad shortcut returns before anything running is touched.
  auto parsed = parse_hotkey(shortcut);
  if (!parsed) return parsed.error;
  Combination combo = *parsed.value;

  std::optional<CoordinatorHandle> old;
  {
    std::lock_guard<std::mutex> lock(s.coordinator_mu);
    old.swap(s.coordinator);
  }
  old.reset();  // waits for that coordinator's thread
  {
    std::lock_guard<std::mutex> lock(s.recorder_mu);
    s.recorder.reset();  // the last reference: the old recorder's worker ends
  }
  std::shared_ptr<HotkeyListenerShared> listener;
  {
    std::lock_guard<std::mutex> lock(s.listener_mu);
    // Checked and spawned under one lock, so two concurrent calls can't both start a listener.
    if (!s.listener || !s.listener->listener_alive.load()) s.listener = p.spawn_listener();
    listener = s.listener;
  }

  auto made = p.start_recorder();
  // A failure here returns after the old coordinator and recorder were removed; the listener stays
  // for the next call.
  if (!made) return made.error;
  auto recorder = std::make_shared<LockedRecorder>();
  recorder->recorder = std::move(*made.value);

  CoordinatorOptions o;
  o.host = p.host;
  o.recorder = recorder;
  o.address = kTranscriptionAddress;
  // These three flags are the same atomics the key-event rules read, so a change by either side is
  // seen by the other.
  o.voice_active = listener->voice_active;
  o.reset_keys = listener->reset_keys;
  o.injecting = listener->injecting;
  o.start_transcription = p.start_transcription;
  o.tick = p.tick;
  o.paste_timeout = p.paste_timeout;
  CoordinatorHandle handle = spawn_voice_coordinator(std::move(o));
  // Sent before the listener gets its target, so no hotkey press can be sent ahead of the mode.
  handle.send(CoordinatorMessage::set_mode(voice_mode_from(mode)));
  register_hotkey_target(*listener, handle.sender(), combo);

  std::optional<CoordinatorHandle> displaced;
  {
    std::lock_guard<std::mutex> lock(s.coordinator_mu);
    // Another call may have stored a coordinator since the first swap; it is taken out here and
    // destroyed outside the lock.
    displaced.swap(s.coordinator);
    s.coordinator.emplace(std::move(handle));
  }
  displaced.reset();
  {
    std::lock_guard<std::mutex> lock(s.recorder_mu);
    s.recorder = std::move(recorder);
  }
  std::fprintf(stderr, "Native voice input initialized: shortcut=%s, mode=%s\n", shortcut.c_str(),
               voice_mode_text(voice_mode_from(mode)));
  return std::nullopt;
}

void shutdown_native_voice(NativeVoiceState& s) {
  {
    std::lock_guard<std::mutex> lock(s.listener_mu);
    // Disabled first, so the listener has no target when the coordinator goes. A repeated shutdown
    // finds the other slots empty.
    if (s.listener) disable_hotkey_listener(*s.listener);
  }
  std::optional<CoordinatorHandle> old;
  {
    std::lock_guard<std::mutex> lock(s.coordinator_mu);
    old.swap(s.coordinator);
  }
  old.reset();
  {
    std::lock_guard<std::mutex> lock(s.recorder_mu);
    s.recorder.reset();
  }
  std::fprintf(stderr, "Native voice input shut down\n");
}

void update_voice_mode(NativeVoiceState& s, const std::string& mode) {
  std::lock_guard<std::mutex> lock(s.coordinator_mu);
  if (!s.coordinator) return;
  s.coordinator->send(CoordinatorMessage::set_mode(voice_mode_from(mode)));
  std::fprintf(stderr, "Voice mode updated: %s\n", mode.c_str());
}

Error update_voice_hotkey(NativeVoiceState& s, const std::string& shortcut) {
  auto parsed = parse_hotkey(shortcut);
  if (!parsed) return parsed.error;
  std::lock_guard<std::mutex> lock(s.listener_mu);
  // With no listener a valid shortcut reports success and isn't stored, while an invalid one has
  // already returned its error.
  if (!s.listener) return std::nullopt;
  set_hotkey_keys(*s.listener, *parsed.value);
  std::fprintf(stderr, "Voice hotkey updated: %s\n", shortcut.c_str());
  return std::nullopt;
}

}  // namespace kova::voice
