// Commands whose subsystems are not in this build yet answer with a clear error.
#include "src/app/command_bodies.h"

namespace kova {

namespace {
fw::Outcome pending() { return fw::Outcome::failure("not implemented yet"); }
}  // namespace

fw::Outcome body_get_desktop_config(fw::App&) { return fw::Outcome::success(fw::ordered_json::object()); }
fw::Outcome body_save_desktop_config(fw::App&, const fw::json&) { return pending(); }
fw::Outcome body_check_legacy_remote_sidecar(fw::App&) { return pending(); }
fw::Outcome body_clear_legacy_remote_sidecar(fw::App&) { return pending(); }
fw::Outcome body_read_clipboard_file_paths(fw::App&) { return pending(); }
fw::Outcome body_set_global_voice_recording(fw::App&, bool) { return pending(); }
fw::Outcome body_read_desktop_master_secret(fw::App&) { return pending(); }
fw::Outcome body_write_desktop_master_secret(fw::App&, const std::string&) { return pending(); }
fw::Outcome body_read_paired_sidecars(fw::App&) { return pending(); }
fw::Outcome body_write_paired_sidecars(fw::App&, const fw::CallArgs&, const fw::json&) { return pending(); }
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
fw::Outcome body_get_notch_geometry(fw::App&) { return pending(); }
fw::Outcome body_resize_notch_window(fw::App&, double) { return pending(); }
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
