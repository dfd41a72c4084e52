#pragma once
// The voice commands: the dictation path (init_native_voice, shutdown_native_voice,
// update_voice_hotkey, update_voice_mode, inject_text_via_clipboard) and the shortcut voice path
// (sync_voice_state, register_global_voice_hotkey, unregister_global_voice_hotkey,
// register_voice_cancel_hotkey, unregister_voice_cancel_hotkey). Their state is the application's
// managed NativeVoiceState and VoiceHotkeyState; the platform pieces come from the host.
#include <functional>
#include <optional>
#include <string>

#include "src/framework/commands.h"
#include "src/lib/result.h"
#include "src/voice/native_voice.h"
#include "src/voice/shortcut_voice.h"

namespace kova::voice {

struct VoiceCommandHost {
  std::function<const NativeVoicePlatform&(fw::App&)> dictation;
  std::function<GlobalShortcuts&(fw::App&)> shortcuts;
  // Puts the text on the clipboard and has it typed into the focused window; `done` gets the
  // error text, or none, once typed (on any thread). Called on the main thread; never waits.
  std::function<void(const std::string& text, std::function<void(Error)> done)> inject_text;
};

fw::CommandGroup voice_commands(VoiceCommandHost host);

}  // namespace kova::voice
