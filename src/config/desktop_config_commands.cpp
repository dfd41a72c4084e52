#include "src/config/desktop_config_commands.h"

namespace kova::config {

namespace {

using fw::Invocation;
using fw::Outcome;
using fw::Reply;

// How long the hidden windows wait for the main page to settle after its start-up began.
constexpr unsigned kHiddenWindowsWaitMs = 3000;

Outcome from_error(const Error& e) { return e ? Outcome::failure(*e) : Outcome::success(); }

}  // namespace

fw::CommandGroup desktop_config_commands(DesktopCommandHost host) {
  fw::CommandGroup g;
  g["get_desktop_config"] = {[](fw::App&, const Invocation&, Reply reply) {
    reply(Outcome::success(fw::ordered_json::parse(desktop_config_to_json(get_desktop_config()).dump())));
  }};
  g["save_desktop_config"] = {[](fw::App&, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(config, read_record, "config", "DesktopConfig");
    // The record has no fields: once its shape is checked, {} is what gets written.
    (void)config;
    reply(from_error(save_desktop_config({})));
  }};
  g["check_legacy_remote_sidecar"] = {[](fw::App& app, const Invocation& inv, Reply reply) {
    auto r = check_legacy_remote_sidecar();
    if (!r)
      reply(Outcome::failure(r.error));
    else
      reply(Outcome::success(fw::ordered_json{{"showNotice", r.value->showNotice}}));
    // The main page asks this once it has drawn, as it starts its connection: the hidden
    // windows come once it has settled, so their pages do not hold up its socket and the
    // first answers it draws (they share its web process).
    app.when_page_settled(inv.window_label, kHiddenWindowsWaitMs, [&app] { app.create_deferred_windows(); });
  }};
  g["clear_legacy_remote_sidecar"] = {
      [](fw::App&, const Invocation&, Reply reply) { reply(from_error(clear_legacy_remote_sidecar())); }};
  g["read_clipboard_file_paths"] = {[host](fw::App&, const Invocation&, Reply reply) {
    auto r = clipboard_file_paths_from_uris(host.clipboard_uris());
    if (!r) return reply(Outcome::failure(r.error));
    reply(Outcome::success(fw::ordered_json(*r.value)));
  }};
  g["check_accessibility_permission"] = {
      [](fw::App&, const Invocation&, Reply reply) { reply(Outcome::success(check_accessibility_permission())); }};
  g["request_accessibility_permission"] = {
      [](fw::App&, const Invocation&, Reply reply) { reply(Outcome::success(request_accessibility_permission())); }};
  g["set_global_voice_recording"] = {[host](fw::App& app, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(recording, read_bool, "recording");
    reply(from_error(set_global_voice_recording(host.tray(app), recording)));
  }};
  return g;
}

}  // namespace kova::config
