#pragma once
// State objects of the voice paths and the updater. The shortcut voice path is not part of this
// build yet; its state exists so start-up manages the same set of types in the same order.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "src/updater/update_state.h"
#include "src/voice/native_voice.h"

namespace kova {

using voice::NativeVoiceState;

struct VoiceHotkeyState {
  std::mutex mu;
  std::optional<std::string> registered_shortcut;
  std::chrono::steady_clock::time_point last_press = std::chrono::steady_clock::now();
  bool recording = false;
  bool processing = false;
};

}  // namespace kova
