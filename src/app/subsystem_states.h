#pragma once
// State objects of the voice path and the updater. Their subsystems are not part of this build
// yet; the objects exist so start-up manages the same set of types in the same order.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "src/voice/native_voice.h"

namespace kova {

using voice::NativeVoiceState;

struct UpdateState {
  std::mutex mu;
};

struct VoiceHotkeyState {
  std::mutex mu;
  std::optional<std::string> registered_shortcut;
  std::chrono::steady_clock::time_point last_press = std::chrono::steady_clock::now();
  bool recording = false;
  bool processing = false;
};

}  // namespace kova
