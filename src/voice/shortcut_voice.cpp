/*
 * Drives a voice recording from global shortcut presses, keeping two flags and sending commands to
 * the host. An accepted press starts a recording, the next one stops it and sets processing, and
 * further presses do nothing until sync_voice_state() clears that flag. Escape cancels a running
 * recording. The registration functions keep registered_shortcut in step with the shortcut
 * service, under its own mutex.
 */
#include "src/voice/shortcut_voice.h"

#include <cstdio>

namespace kova::voice {

void sync_voice_state(VoiceHotkeyState& s, bool recording, bool processing) {
  s.recording = recording;
  s.processing = processing;
}

Error register_global_voice_hotkey(VoiceHotkeyState& s, GlobalShortcuts& g, const std::string& shortcut) {
  {
    std::lock_guard<std::mutex> lock(s.shortcut_mu);
    // The old shortcut goes before the new text is checked, so a failure below leaves none
    // registered.
    if (s.registered_shortcut) (void)g.unregister_shortcut(*s.registered_shortcut);
    s.registered_shortcut.reset();
  }
  if (auto err = g.parse_error(shortcut)) return err;
  if (auto err = g.register_shortcut(shortcut)) return err;
  {
    std::lock_guard<std::mutex> lock(s.shortcut_mu);
    s.registered_shortcut = shortcut;
  }
  std::fprintf(stderr, "Registered global shortcut: %s\n", shortcut.c_str());
  return std::nullopt;
}

Error unregister_global_voice_hotkey(VoiceHotkeyState& s, GlobalShortcuts& g) {
  std::optional<std::string> old;
  {
    std::lock_guard<std::mutex> lock(s.shortcut_mu);
    // The swap forgets the shortcut before the service is asked, so it stays forgotten even if
    // unregistering fails.
    old.swap(s.registered_shortcut);
  }
  if (old)
    if (auto err = g.unregister_shortcut(*old)) return err;
  std::fprintf(stderr, "Unregistered voice hotkey\n");
  return std::nullopt;
}

Error register_voice_cancel_hotkey(GlobalShortcuts& g) {
  if (auto err = g.register_shortcut(kCancelShortcut)) return err;
  std::fprintf(stderr, "Registered Escape cancel hotkey\n");
  return std::nullopt;
}

void unregister_voice_cancel_hotkey(GlobalShortcuts& g) {
  (void)g.unregister_shortcut(kCancelShortcut);
  std::fprintf(stderr, "Unregistered Escape cancel hotkey\n");
}

void on_voice_shortcut(VoiceHotkeyState& s, ShortcutVoiceHost& host, bool escape, bool pressed,
                       std::chrono::steady_clock::time_point now) {
  if (!pressed) return;
  if (escape) {
    // Escape skips the debounce and leaves last_press alone, so a cancel works right after a
    // start.
    if (s.recording && !s.processing) {
      s.recording = false;
      host.notch_update("voice_cancelled");
      host.voice_command("cancel");
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(s.press_mu);
    // Ignored presses do not move last_press, so they cannot stretch the window; a press exactly
    // 300 ms later counts.
    if (now - s.last_press < std::chrono::milliseconds(300)) return;
    s.last_press = now;
  }
  if (s.processing) return;
  if (s.recording) {
    s.recording = false;
    s.processing = true;
    host.voice_command("stop");
  } else {
    s.recording = true;
    host.notch_update("voice_recording");
    host.voice_command("start");
  }
}

}  // namespace kova::voice
