#include "src/app/commands.h"

#include <map>
#include <thread>

#include "src/app/command_bodies.h"

namespace kova {

namespace {

using fw::Outcome;
using Fn = std::function<void(fw::App&, const fw::Invocation&, fw::Reply)>;

// How long the hidden windows wait for the main page to settle after its start-up began.
constexpr unsigned kHiddenWindowsWaitMs = 3000;

struct Command {
  Fn fn;
  bool async = false;
};

// Reads an argument or settles the reply with the argument error and returns from the caller.
#define ARG(var, reader, ...)                                    \
  auto var##_r = fw::reader(call, __VA_ARGS__);                  \
  if (!var##_r.ok()) return reply(Outcome::failure(var##_r.error)); \
  auto var = std::move(*var##_r.value)

const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table = {
      {"get_desktop_config", {[](fw::App& app, const fw::Invocation&, fw::Reply reply) { reply(body_get_desktop_config(app)); }}},
      {"save_desktop_config", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(config, read_record, "config", "DesktopConfig");
         reply(body_save_desktop_config(app, config));
       }}},
      {"check_legacy_remote_sidecar", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         reply(body_check_legacy_remote_sidecar(app));
         // The main page asks this once it has drawn, as it starts its connection: the hidden
         // windows come once it has settled, so their pages do not hold up its socket and the
         // first answers it draws (they share its web process).
         app.when_page_settled(inv.window_label, kHiddenWindowsWaitMs, [&app] { app.create_deferred_windows(); });
       }}},
      {"clear_legacy_remote_sidecar", {[](fw::App& app, const fw::Invocation&, fw::Reply reply) { reply(body_clear_legacy_remote_sidecar(app)); }}},
      {"read_clipboard_file_paths", {[](fw::App& app, const fw::Invocation&, fw::Reply reply) { reply(body_read_clipboard_file_paths(app)); }}},
      {"check_accessibility_permission", {[](fw::App&, const fw::Invocation&, fw::Reply reply) { reply(Outcome::success(true)); }}},
      {"request_accessibility_permission", {[](fw::App&, const fw::Invocation&, fw::Reply reply) { reply(Outcome::success(true)); }}},
      {"set_global_voice_recording", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(recording, read_bool, "recording");
         reply(body_set_global_voice_recording(app, recording));
       }}},
      {"read_desktop_master_secret", {[](fw::App& app, const fw::Invocation&, fw::Reply reply) { reply(body_read_desktop_master_secret(app)); }}},
      {"write_desktop_master_secret", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(hex, read_string, "hex");
         reply(body_write_desktop_master_secret(app, hex));
       }}},
      {"read_paired_sidecars", {[](fw::App& app, const fw::Invocation&, fw::Reply reply) { reply(body_read_paired_sidecars(app)); }}},
      {"write_paired_sidecars", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(data, read_member, "data");
         reply(body_write_paired_sidecars(app, call, data));
       }}},
      {"init_native_voice", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(shortcut, read_string, "shortcut");
         ARG(mode, read_string, "mode");
         reply(body_init_native_voice(app, shortcut, mode));
       }}},
      {"shutdown_native_voice", {[](fw::App& app, const fw::Invocation&, fw::Reply reply) { reply(body_shutdown_native_voice(app)); }}},
      {"update_voice_hotkey", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(shortcut, read_string, "shortcut");
         reply(body_update_voice_hotkey(app, shortcut));
       }}},
      {"update_voice_mode", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(mode, read_string, "mode");
         reply(body_update_voice_mode(app, mode));
       }}},
      {"sync_voice_state", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(recording, read_bool, "recording");
         ARG(processing, read_bool, "processing");
         reply(body_sync_voice_state(app, recording, processing));
       }}},
      {"register_global_voice_hotkey", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(shortcut, read_string, "shortcut");
         reply(body_register_global_voice_hotkey(app, shortcut));
       }}},
      {"unregister_global_voice_hotkey", {[](fw::App& app, const fw::Invocation&, fw::Reply reply) { reply(body_unregister_global_voice_hotkey(app)); }}},
      {"register_voice_cancel_hotkey", {[](fw::App& app, const fw::Invocation&, fw::Reply reply) { reply(body_register_voice_cancel_hotkey(app)); }}},
      {"unregister_voice_cancel_hotkey", {[](fw::App& app, const fw::Invocation&, fw::Reply reply) { reply(body_unregister_voice_cancel_hotkey(app)); }}},
      {"inject_text_via_clipboard", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(text, read_string, "text");
         body_inject_text_via_clipboard(app, text, reply);
       }}},
      {"get_notch_geometry", {[](fw::App& app, const fw::Invocation&, fw::Reply reply) { reply(body_get_notch_geometry(app)); }}},
      {"resize_notch_window", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(width, read_number, "width");
         reply(body_resize_notch_window(app, width));
       }}},
      {"check_for_update", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(channel, read_opt_string, "channel");
         ARG(request_id, read_opt_string, "requestId");
         ARG(source, read_opt_string, "source");
         reply(body_check_for_update(app, channel, request_id, source));
       }, true}},
      {"download_update", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(download_request_id, read_string, "downloadRequestId");
         ARG(channel, read_string, "channel");
         ARG(expected_version, read_string, "expectedVersion");
         ARG(candidate_request_id, read_opt_string, "candidateRequestId");
         ARG(candidate_checked_at, read_opt_string, "candidateCheckedAt");
         reply(body_download_update(app, download_request_id, channel, expected_version, candidate_request_id,
                                    candidate_checked_at));
       }, true}},
      {"install_update", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(install_request_id, read_string, "installRequestId");
         ARG(channel, read_string, "channel");
         ARG(expected_version, read_string, "expectedVersion");
         ARG(candidate_request_id, read_opt_string, "candidateRequestId");
         ARG(candidate_checked_at, read_opt_string, "candidateCheckedAt");
         body_install_update(app, reply, install_request_id, channel, expected_version, candidate_request_id,
                             candidate_checked_at);
       }, true}},
      {"install_and_restart", {[](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
         auto call = inv.call();
         ARG(channel, read_string, "channel");
         ARG(expected_version, read_string, "expectedVersion");
         body_install_and_restart(app, reply, channel, expected_version);
       }, true}},
      {"clear_downloaded", {[](fw::App& app, const fw::Invocation&, fw::Reply reply) { reply(body_clear_downloaded(app)); }}},
      {"restart_app", {[](fw::App& app, const fw::Invocation&, fw::Reply reply) { body_restart_app(app, reply); }}},
  };
  return table;
}

#undef ARG

}  // namespace

std::size_t command_count() { return commands().size(); }

bool handle_invoke(fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
  auto it = commands().find(inv.command);
  if (it == commands().end()) return false;
  if (!it->second.async) {
    it->second.fn(app, inv, std::move(reply));
    return true;
  }
  // Updater commands run off the main thread; the reply is settled when they finish.
  std::thread([&app, inv, reply, fn = it->second.fn]() mutable {
    try {
      fn(app, inv, reply);
    } catch (const std::exception& e) {
      reply(fw::Outcome::failure("command " + inv.command + " failed: " + e.what()));
    }
  }).detach();
  return true;
}

}  // namespace kova
