#pragma once
// The shell's own small commands around the legacy desktop settings: get_desktop_config,
// save_desktop_config, check_legacy_remote_sidecar, clear_legacy_remote_sidecar,
// read_clipboard_file_paths, check_accessibility_permission, request_accessibility_permission,
// set_global_voice_recording. GTK work (clipboard, tray) comes from the host.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/config/desktop_config.h"
#include "src/framework/commands.h"

namespace kova::config {

struct DesktopCommandHost {
  // The clipboard's URI list; none when it holds none. Main thread.
  std::function<std::optional<std::vector<std::string>>()> clipboard_uris;
  // The tray icon `main`; null while there is none.
  std::function<TrayTooltipTarget*(fw::App&)> tray;
};

fw::CommandGroup desktop_config_commands(DesktopCommandHost host);

}  // namespace kova::config
