#pragma once
// State objects of the voice paths and the updater, managed by start-up in this order.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "src/updater/update_state.h"
#include "src/voice/native_voice.h"
#include "src/voice/shortcut_voice.h"

namespace kova {

using voice::NativeVoiceState;

using voice::VoiceHotkeyState;

}  // namespace kova
