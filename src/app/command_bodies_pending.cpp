// The voice path is not part of this build; its commands answer with a clear error.
#include "src/app/command_bodies.h"

namespace kova {

namespace {
fw::Outcome pending() { return fw::Outcome::failure("not implemented yet"); }
}  // namespace

fw::Outcome body_init_native_voice(fw::App&, const std::string&, const std::string&) { return pending(); }
fw::Outcome body_shutdown_native_voice(fw::App&) { return pending(); }
fw::Outcome body_update_voice_hotkey(fw::App&, const std::string&) { return pending(); }
fw::Outcome body_update_voice_mode(fw::App&, const std::string&) { return pending(); }
fw::Outcome body_sync_voice_state(fw::App&, bool, bool) { return pending(); }
fw::Outcome body_register_global_voice_hotkey(fw::App&, const std::string&) { return pending(); }
fw::Outcome body_unregister_global_voice_hotkey(fw::App&) { return pending(); }
fw::Outcome body_register_voice_cancel_hotkey(fw::App&) { return pending(); }
fw::Outcome body_unregister_voice_cancel_hotkey(fw::App&) { return pending(); }
fw::Outcome body_inject_text_via_clipboard(fw::App&, const std::string&) { return pending(); }
}  // namespace kova
