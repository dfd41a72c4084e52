// The update commands the pages call: check, download, install, install the downloaded package,
// clear it, restart. Every outcome goes through UpdateState, which decides what the pages hear.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "src/framework/commands.h"
#include "src/updater/package_updater.h"
#include "src/updater/update_state.h"

namespace kova::updater {

struct UpdaterHost {
  UpdateState* state = nullptr;
  PackageUpdater* updater = nullptr;
  UpdateEmit emit;
  std::function<void()> stop_sidecar_for_update;
  std::function<Error()> restart_sidecar;
  // Hides the tray icon and replaces the process with the (new) executable; returns only when
  // that failed (and in tests), with the app running again and the failure's text.
  std::function<Error()> restart_app;
  // The `updateChannel` of config.json, read afresh.
  std::function<std::string()> configured_channel;
  // False in a build without update servers: checks then answer at once, contacting nobody.
  std::function<bool()> servers_configured;
};

using OptText = std::optional<std::string>;

fw::Outcome check_for_update(const UpdaterHost& host, const OptText& channel, const OptText& request_id,
                             const OptText& source);
fw::Outcome download_update(const UpdaterHost& host, const std::string& download_request_id, const std::string& channel,
                            const std::string& expected_version, const OptText& candidate_request_id,
                            const OptText& candidate_checked_at);
fw::Outcome install_update(const UpdaterHost& host, const std::string& install_request_id, const std::string& channel,
                           const std::string& expected_version, const OptText& candidate_request_id,
                           const OptText& candidate_checked_at);
// Returns only on failure (or when restart_app returns).
fw::Outcome install_and_restart(const UpdaterHost& host, const std::string& channel,
                                const std::string& expected_version);
fw::Outcome clear_downloaded(const UpdaterHost& host);
// Returns only when the restart failed: "restart failed: E", the sidecar started again.
fw::Outcome restart_app(const UpdaterHost& host);

// check_for_update, download_update, install_update, install_and_restart, clear_downloaded (each on
// a thread of its own) and restart_app, with the host `host_of` gives for the calling application.
fw::CommandGroup update_commands(std::function<UpdaterHost(fw::App&)> host_of);

}  // namespace kova::updater
