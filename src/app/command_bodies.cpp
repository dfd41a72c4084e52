// Bodies of the shell's own commands, the pairing store and the notch commands.
#include "src/app/command_bodies.h"

#include <gtk/gtk.h>

#include "src/pairing/paired_sidecars.h"
#include "src/pairing/pairing_commands.h"
#include "src/app/services.h"
#include "src/config/desktop_config.h"
#include "src/notch/notch_geometry.h"

namespace kova {

namespace {

// An Error is true when it holds a message, so a set one becomes the failure's text and an empty
// one a success with no value.
fw::Outcome from_error(const Error& e) {
  return e ? fw::Outcome::failure(*e) : fw::Outcome::success();
}

}  // namespace

fw::Outcome body_get_desktop_config(fw::App&) {
  // Dumping and parsing again carries the config into ordered_json, which keeps the keys in the
  // order of the dumped text.
  return fw::Outcome::success(fw::ordered_json::parse(desktop_config_to_json(get_desktop_config()).dump()));
}

fw::Outcome body_save_desktop_config(fw::App&, const fw::json&) { return from_error(save_desktop_config({})); }

fw::Outcome body_check_legacy_remote_sidecar(fw::App&) {
  auto r = check_legacy_remote_sidecar();
  if (!r) return fw::Outcome::failure(r.error);
  return fw::Outcome::success(fw::ordered_json{{"showNotice", r.value->showNotice}});
}

fw::Outcome body_clear_legacy_remote_sidecar(fw::App&) { return from_error(clear_legacy_remote_sidecar()); }

fw::Outcome body_read_clipboard_file_paths(fw::App&) {
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  std::optional<std::vector<std::string>> uris;
  // A null list means the clipboard offers no URIs. The wait runs the main loop, so other handlers
  // may run before it returns.
  if (gchar** list = cb ? gtk_clipboard_wait_for_uris(cb) : nullptr) {
    // Engaged before the loop, so an empty list stays apart from nullopt, which means no list at
    // all.
    uris.emplace();
    for (gchar** u = list; *u; ++u) uris->push_back(*u);
    // The strings have been copied into uris by now; the list and its strings are the caller's to
    // free, together.
    g_strfreev(list);
  }
  auto r = clipboard_file_paths_from_uris(uris);
  if (!r) return fw::Outcome::failure(r.error);
  return fw::Outcome::success(fw::ordered_json(*r.value));
}

fw::Outcome body_set_global_voice_recording(fw::App& app, bool recording) {
  auto services = app.state().get<ShellServices>();
  return from_error(set_global_voice_recording(services->tray.get(), recording));
}

fw::Outcome body_read_desktop_master_secret(fw::App&) { return read_desktop_master_secret_command(); }

fw::Outcome body_write_desktop_master_secret(fw::App&, const std::string& hex) {
  return write_desktop_master_secret_command(hex);
}

fw::Outcome body_read_paired_sidecars(fw::App&) { return read_paired_sidecars_command(); }

fw::Outcome body_write_paired_sidecars(fw::App&, const fw::CallArgs& call, const fw::json& data) {
  auto parsed = paired_sidecars_from_json(data);
  // Data that does not parse ends here as an argument error under the key data, before the store
  // is written.
  if (!parsed.ok()) return fw::Outcome::failure(fw::invalid_args("data", call.command, parsed.error));
  return write_paired_sidecars_command(*parsed.value);
}

fw::Outcome body_get_notch_geometry(fw::App& app) {
  // The state is dereferenced without a check, so it must be managed before this command can run.
  return fw::Outcome::success(get_notch_geometry(*app.state().get<NotchGeometryState>()));
}

fw::Outcome body_resize_notch_window(fw::App& app, double width) {
  auto window = notch_window_of(app);
  return from_error(resize_notch_window(*app.state().get<NotchGeometryState>(), window.get(), width));
}

}  // namespace kova
