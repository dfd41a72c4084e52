#pragma once
// The dictation hotkey listener on X11: raw key events of every keyboard from XInput2, on a
// connection and thread of its own. Keys sent through XTEST (our own typing, other programs'
// synthetic input) are not heard.
#include <memory>
#include <optional>
#include <string_view>

#include "src/voice/hotkey.h"

namespace kova::platform {

// Starts the "hotkey-listener" thread (detached) and returns once it hears keys, or has ended:
// `listener_alive` goes false when it ends.
std::shared_ptr<voice::HotkeyListenerShared> spawn_hotkey_listener();

// The physical key an XKB key name stands for ("AB04" is the V position); none for other keys.
std::optional<voice::Key> key_of_xkb_name(std::string_view name);

}  // namespace kova::platform
