#pragma once
// The second, lighter voice path: a shortcut of the global-shortcut service toggles a recording
// that a page would do, and the shell only keeps two flags and tells the notch window and the
// pages ("notch:voice_command") what happens.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "src/lib/result.h"

namespace kova::voice {

struct VoiceHotkeyState {
  std::mutex shortcut_mu;
  std::optional<std::string> registered_shortcut;
  std::mutex press_mu;
  std::chrono::steady_clock::time_point last_press = std::chrono::steady_clock::now();
  std::atomic<bool> recording{false};
  std::atomic<bool> processing{false};
};

// The global-shortcut service as this path uses it; each call returns its error text.
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  virtual Error parse_error(const std::string& shortcut) = 0;
  virtual Error register_shortcut(const std::string& shortcut) = 0;
  virtual Error unregister_shortcut(const std::string& shortcut) = 0;
};

class ShortcutVoiceHost {
 public:
  virtual ~ShortcutVoiceHost() = default;
  // "voice_recording" goes with `elapsed` 0, "voice_cancelled" alone.
  virtual void notch_update(const std::string& type) = 0;
  virtual void voice_command(const std::string& action) = 0;  // "start", "stop", "cancel"
};

inline constexpr const char* kCancelShortcut = "Escape";

void sync_voice_state(VoiceHotkeyState& s, bool recording, bool processing);
Error register_global_voice_hotkey(VoiceHotkeyState& s, GlobalShortcuts& g, const std::string& shortcut);
Error unregister_global_voice_hotkey(VoiceHotkeyState& s, GlobalShortcuts& g);
Error register_voice_cancel_hotkey(GlobalShortcuts& g);
void unregister_voice_cancel_hotkey(GlobalShortcuts& g);

// Every registered shortcut's press and release; `escape` when its key is Escape.
void on_voice_shortcut(VoiceHotkeyState& s, ShortcutVoiceHost& host, bool escape, bool pressed,
                       std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace kova::voice
