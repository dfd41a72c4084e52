// The shortcut voice path and the updater are not part of this build; their commands answer with a clear error.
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
fw::Outcome body_check_for_update(fw::App&, const OptString&, const OptString&, const OptString&) { return pending(); }
fw::Outcome body_download_update(fw::App&, const std::string&, const std::string&, const std::string&,
                                 const OptString&, const OptString&) {
  return pending();
}
void body_install_update(fw::App&, fw::Reply reply, const std::string&, const std::string&, const std::string&,
                         const OptString&, const OptString&) {
  reply(pending());
}
void body_install_and_restart(fw::App&, fw::Reply reply, const std::string&, const std::string&) { reply(pending()); }
fw::Outcome body_clear_downloaded(fw::App&) { return pending(); }
void body_restart_app(fw::App&, fw::Reply reply) { reply(pending()); }

}  // namespace kova
