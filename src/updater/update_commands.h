// The update commands the pages call: check, download, install, install the downloaded package,
// clear it, restart. Every outcome goes through UpdateState, which decides what the pages hear.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "src/framework/commands.h"
#include "src/updater/package_updater.h"
#include "src/updater/update_state.h"

namespace kova {

struct UpdaterHost {
  UpdateState* state = nullptr;
  PackageUpdater* updater = nullptr;
  UpdateEmit emit;
  std::function<void()> stop_sidecar_for_update;
  std::function<std::optional<std::string>()> restart_sidecar;  // the error text, or none
  // Hides the tray icon and replaces the process with the (new) executable; returns only when
  // that failed (and in tests), with the app running again and the failure's text.
  std::function<std::optional<std::string>()> restart_app;
  // The `updateChannel` of config.json, read afresh.
  std::function<std::string()> configured_channel;
  // False in a build without update servers: checks then answer at once, contacting nobody.
  std::function<bool()> servers_configured;
};

struct UpdateCommandResult {
  bool ok = true;
  ojson value;
  std::string error;
  static UpdateCommandResult success(ojson v) { return {true, std::move(v), {}}; }
  static UpdateCommandResult failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

using OptText = std::optional<std::string>;

UpdateCommandResult check_for_update(const UpdaterHost& host, const OptText& channel, const OptText& request_id,
                                     const OptText& source);
UpdateCommandResult download_update(const UpdaterHost& host, const std::string& download_request_id,
                                    const std::string& channel, const std::string& expected_version,
                                    const OptText& candidate_request_id, const OptText& candidate_checked_at);
UpdateCommandResult install_update(const UpdaterHost& host, const std::string& install_request_id,
                                   const std::string& channel, const std::string& expected_version,
                                   const OptText& candidate_request_id, const OptText& candidate_checked_at);
// Returns only on failure (or when restart_app returns).
UpdateCommandResult install_and_restart(const UpdaterHost& host, const std::string& channel,
                                        const std::string& expected_version);
UpdateCommandResult clear_downloaded(const UpdaterHost& host);
// Returns only when the restart failed: "restart failed: E", the sidecar started again.
UpdateCommandResult restart_app(const UpdaterHost& host);

// check_for_update, download_update, install_update, install_and_restart, clear_downloaded (each on
// a thread of its own) and restart_app, with the host `host_of` gives for the calling application.
fw::CommandGroup update_commands(std::function<UpdaterHost(fw::App&)> host_of);

}  // namespace kova
