#pragma once
// The built-in application configuration handed to the framework.
#include <cstdint>
#include <string>
#include <vector>

#include "kova_version.h"
#include "src/framework/app.h"

namespace kova::context {

inline constexpr const char* kProductName = "Kovabox";
inline constexpr const char* kIdentifier = "dev.kovabox.Kovabox";
inline constexpr const char* kDescription = "Kovabox - AI Agent Platform";
inline constexpr const char* kShortName = "kova";
inline constexpr const char* kDeepLinkScheme = "kova-pair";
inline constexpr const char* kAppScheme = "kovabox";   // kovabox://localhost/ serves the pages
inline constexpr const char* kFolderName = "kovabox";  // ~/.local/share/kovabox, $XDG_RUNTIME_DIR/kovabox, ...
inline constexpr const char* kDropEvent = "kova://drag-drop";
// The name the pages post their messages to the shell under.
inline constexpr const char* kPageMessageHandler = "kovabox";
// The sidecar serves the pages and the dictation on 127.0.0.1 at this port.
inline constexpr std::uint16_t kSidecarPort = 19720;

struct SemVer {
  int major = 0, minor = 0, patch = 0;
};

// The one list of links the system's handler may open, by how they start; the pages keep a copy
// (ui/src/shell/opener.ts) that a test holds to this one.
const std::vector<std::string>& outside_link_starts();

fw::WindowOptions main_window_options();
// Plugin settings, objects with sorted keys.
fw::json plugin_settings();
// Builds the whole context from the embedded asset table and the icon pixels.
fw::AppContext make_app_context(const fw::UiAssetTable& table, const unsigned char* icon_rgba);

}  // namespace kova::context
