// The legacy desktop settings file ~/.kova/desktop.json and the bodies of
// the shell's own small commands. Each body returns its value or the error
// text the page receives; GTK work (clipboard, tray) stays with the caller.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/lib/result.h"

namespace kova::config {

// The record has no fields any more; it is written as {}.
struct DesktopConfig {};
inline nlohmann::json desktop_config_to_json(const DesktopConfig&) { return nlohmann::json::object(); }
// Argument check for save_desktop_config's `config`: any object or an empty
// array is accepted; else the argument error text.
Error desktop_config_from_json(const nlohmann::json& value);

struct LegacyRemoteSidecarStatus {
  bool showNotice = false;
};
inline nlohmann::json legacy_status_to_json(const LegacyRemoteSidecarStatus& s) {
  return nlohmann::json{{"showNotice", s.showNotice}};
}

// ~/.kova/desktop.json; none without a home directory.
std::optional<std::filesystem::path> desktop_config_path();

// Result of read_desktop_json: the value, no file, or an error text.
// The parsed file; none when there is no file.
using DesktopJson = Result<std::optional<nlohmann::json>>;
DesktopJson read_desktop_json(const std::filesystem::path& path);

// Commands. The *_at forms take the file path (none = no home directory) and
// the log stream; the plain forms use desktop_config_path() and stderr.
DesktopConfig get_desktop_config();
DesktopConfig get_desktop_config_at(const std::optional<std::filesystem::path>& path, std::ostream& log);

Error save_desktop_config(const DesktopConfig& config);
Error save_desktop_config_at(const std::optional<std::filesystem::path>& path, const DesktopConfig& config);

Result<LegacyRemoteSidecarStatus> check_legacy_remote_sidecar();
Result<LegacyRemoteSidecarStatus> check_legacy_remote_sidecar_at(const std::optional<std::filesystem::path>& path);

Error clear_legacy_remote_sidecar();
Error clear_legacy_remote_sidecar_at(const std::optional<std::filesystem::path>& path);

// No permission is needed on this platform; both answer true.
inline bool check_accessibility_permission() { return true; }
inline bool request_accessibility_permission() { return true; }

// --- read_clipboard_file_paths: logic without GTK ---------------------------

inline constexpr const char* kClipboardBusyError =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr const char* kClipboardNoFilesError =
    "The clipboard contents were not available in the requested format or the clipboard is empty.";

// Turns the clipboard's URIs (from gtk_clipboard_wait_for_uris) into local
// paths, in order. Only local file: URIs count (see local_file_path). `uris` none (no uri list on the clipboard) or
// no local file among them gives kClipboardNoFilesError. Bytes of a path that
// are not UTF-8 become U+FFFD.
Result<std::vector<std::string>> clipboard_file_paths_from_uris(const std::optional<std::vector<std::string>>& uris);

// --- set_global_voice_recording: logic without GTK --------------------------

inline constexpr const char* kTrayTooltipIdle = "Kovabox";
inline constexpr const char* kTrayTooltipRecording = "Kovabox - Recording...";
inline const char* tray_tooltip_for(bool recording) { return recording ? kTrayTooltipRecording : kTrayTooltipIdle; }

// The tray icon `main` as this command needs it. set_tooltip runs the change
// on the main thread and waits; it returns the tray's error text on failure.
class TrayTooltipTarget {
 public:
  virtual ~TrayTooltipTarget() = default;
  virtual Error set_tooltip(const std::string& text) = 0;
};

// `tray` null (no tray icon yet): success, nothing done.
Error set_global_voice_recording(TrayTooltipTarget* tray, bool recording);

}  // namespace kova::config
