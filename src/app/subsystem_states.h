#pragma once
// State objects of the voice path (not part of this build yet; the objects exist so start-up
// manages the same set of types in the same order) and the updater's.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "src/updater/update_state.h"

namespace kova {

struct NativeVoiceState {
  std::mutex listener_mu, coordinator_mu, recorder_mu;
};

struct VoiceHotkeyState {
  std::mutex mu;
  std::optional<std::string> registered_shortcut;
  std::chrono::steady_clock::time_point last_press = std::chrono::steady_clock::now();
  bool recording = false;
  bool processing = false;
};

}  // namespace kova
