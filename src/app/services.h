#pragma once
// What the shell's handlers share besides the managed state types of the Parts.
#include <memory>
#include <string>

#include "src/config/desktop_config.h"
#include "src/framework/app.h"
#include "src/sidecar/sidecar_supervisor.h"
#include "src/updater/update_commands.h"
#include "src/voice/voice_commands.h"

namespace kova::app {

struct ShellServices {
  sidecar::SidecarHost sidecar;                     // state shared with the watchdog thread
  std::unique_ptr<config::TrayTooltipTarget> tray;  // set by the setup step; its icon follows shortly
  std::string tray_tooltip = "Kovabox";             // last tooltip text, readable by tests
};

// Fatal error on the main thread: message on stderr, crash report, exit 101.
[[noreturn]] void fatal_error(const std::string& message);

// The host for the supervisor: emits through the app and guards the port on the main thread.
sidecar::SidecarHost make_sidecar_host(fw::App& app, std::shared_ptr<sidecar::SidecarState> state);

void setup_app(fw::App& app);
// Registers the pairing URL scheme and builds the tray, both finished off the main thread after it
// returns; the error text aborts setup.
Error register_desktop_integration(fw::App& app);
// This image has started: the executable an install kept in case it would not is dropped.
void forget_previous_executable();
// The updater's background thread: started once, detached; failing to start it is fatal.
void start_background_update_check(fw::App& app);
// Hides the tray icon `main` (marshalled to the main thread); nothing when there is none.
void hide_tray_icon(fw::App& app);
// Shows it again (after a restart that did not happen).
void show_tray_icon(fw::App& app);
// The hosts of the updater's and the voice paths' commands.
updater::UpdaterHost updater_host(fw::App& app);
voice::VoiceCommandHost voice_command_host();
void handle_window_event(fw::App& app, fw::WindowEvent& event);
void handle_run_event(fw::App& app, const fw::RunEvent& event);
void handle_tray_menu_event(fw::App& app, const std::string& id);
void handle_second_instance(fw::App& app, const std::vector<std::string>& argv, const std::string& cwd);

}  // namespace kova::app
