#pragma once
// The commands that switch the dictation path on and off and change its hotkey and mode. They
// assemble the hotkey listener, the coordinator and the recorder kept in NativeVoiceState.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "src/context/app_config.h"
#include "src/lib/result.h"
#include "src/voice/coordinator.h"
#include "src/voice/hotkey.h"

namespace kova::voice {

struct NativeVoiceState {
  std::mutex listener_mu;
  std::shared_ptr<HotkeyListenerShared> listener;
  std::mutex coordinator_mu;
  std::optional<CoordinatorHandle> coordinator;
  std::mutex recorder_mu;
  std::shared_ptr<LockedRecorder> recorder;
};

// What the commands build the pieces with.
struct NativeVoicePlatform {
  // Starts a listener thread on its own (detached); it clears `listener_alive` when it ends.
  std::function<std::shared_ptr<HotkeyListenerShared>()> spawn_listener;
  std::function<Result<std::unique_ptr<VoiceRecorder>>()> start_recorder;
  std::shared_ptr<VoiceHost> host;
  TranscriptionStarter start_transcription;
  std::chrono::milliseconds tick{1000};
  std::chrono::milliseconds paste_timeout{5000};
};

inline const std::string kTranscriptionAddress = "ws://127.0.0.1:" + std::to_string(context::kSidecarPort);

// Null (none) on success, else the error text the page gets.
Error init_native_voice(NativeVoiceState& s, const NativeVoicePlatform& p, const std::string& shortcut,
                        const std::string& mode);
void shutdown_native_voice(NativeVoiceState& s);
void update_voice_mode(NativeVoiceState& s, const std::string& mode);
Error update_voice_hotkey(NativeVoiceState& s, const std::string& shortcut);

}  // namespace kova::voice
