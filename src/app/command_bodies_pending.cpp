// The shortcut voice path is not part of this build; its commands answer with a clear error.
#include "src/app/command_bodies.h"

namespace kova {

namespace {
fw::Outcome pending() { return fw::Outcome::failure("not implemented yet"); }
}  // namespace

fw::Outcome body_sync_voice_state(fw::App&, bool, bool) { return pending(); }
fw::Outcome body_register_global_voice_hotkey(fw::App&, const std::string&) { return pending(); }
fw::Outcome body_unregister_global_voice_hotkey(fw::App&) { return pending(); }
fw::Outcome body_register_voice_cancel_hotkey(fw::App&) { return pending(); }
fw::Outcome body_unregister_voice_cancel_hotkey(fw::App&) { return pending(); }
}  // namespace kova
