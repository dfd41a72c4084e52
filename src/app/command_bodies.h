/*
 * Gives each command a plain function that takes the app and the call's arguments as C++ values;
 * only the config and the paired sidecars come in as JSON. A body that returns an Outcome settles
 * the call with its return value, while one that takes a Reply returns void and answers through
 * that. Shared state is not a parameter: a body that needs it looks it up through the app.
 */
#pragma once
// Bodies of the application's commands; each returns the call's outcome.
#include <optional>
#include <string>

#include "src/framework/app.h"

namespace kova {

fw::Outcome body_get_desktop_config(fw::App& app);
fw::Outcome body_save_desktop_config(fw::App& app, const fw::json& config);
fw::Outcome body_check_legacy_remote_sidecar(fw::App& app);
fw::Outcome body_clear_legacy_remote_sidecar(fw::App& app);
fw::Outcome body_read_clipboard_file_paths(fw::App& app);
fw::Outcome body_set_global_voice_recording(fw::App& app, bool recording);

fw::Outcome body_read_desktop_master_secret(fw::App& app);
fw::Outcome body_write_desktop_master_secret(fw::App& app, const std::string& hex);
fw::Outcome body_read_paired_sidecars(fw::App& app);
// The call comes along with the data because an argument error has to name the command.
fw::Outcome body_write_paired_sidecars(fw::App& app, const fw::CallArgs& call, const fw::json& data);

fw::Outcome body_init_native_voice(fw::App& app, const std::string& shortcut, const std::string& mode);
fw::Outcome body_shutdown_native_voice(fw::App& app);
fw::Outcome body_update_voice_hotkey(fw::App& app, const std::string& shortcut);
fw::Outcome body_update_voice_mode(fw::App& app, const std::string& mode);
// Two flags of one type: swapped arguments still compile, so keep recording before processing.
fw::Outcome body_sync_voice_state(fw::App& app, bool recording, bool processing);
fw::Outcome body_register_global_voice_hotkey(fw::App& app, const std::string& shortcut);
fw::Outcome body_unregister_global_voice_hotkey(fw::App& app);
fw::Outcome body_register_voice_cancel_hotkey(fw::App& app);
fw::Outcome body_unregister_voice_cancel_hotkey(fw::App& app);
// The reply is taken by value, so the body can keep it and answer after it has returned.
void body_inject_text_via_clipboard(fw::App& app, const std::string& text, fw::Reply reply);
fw::Outcome body_get_notch_geometry(fw::App& app);
fw::Outcome body_resize_notch_window(fw::App& app, double width);

using OptString = std::optional<std::string>;
// An absent option is nullopt and so stays distinct from an empty string.
fw::Outcome body_check_for_update(fw::App& app, const OptString& channel, const OptString& request_id,
                                  const OptString& source);
// The candidate's id and check time may be absent; the request id, channel and expected version
// may not.
fw::Outcome body_download_update(fw::App& app, const std::string& download_request_id, const std::string& channel,
                                 const std::string& expected_version, const OptString& candidate_request_id,
                                 const OptString& candidate_checked_at);
void body_install_update(fw::App& app, fw::Reply reply, const std::string& install_request_id,
                         const std::string& channel, const std::string& expected_version,
                         const OptString& candidate_request_id, const OptString& candidate_checked_at);
void body_install_and_restart(fw::App& app, fw::Reply reply, const std::string& channel,
                              const std::string& expected_version);
fw::Outcome body_clear_downloaded(fw::App& app);
void body_restart_app(fw::App& app, fw::Reply reply);

}  // namespace kova
