// Per-user registration of our URL schemes with the desktop: a hidden .desktop
// handler plus the default-handler entries in mimeapps.list. Rewritten at every
// start so the links always open the executable that ran last.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/lib/result.h"

namespace kova::platform {

// Writes $XDG_DATA_HOME/applications/<identifier>.desktop (default
// ~/.local/share/applications, with Name=<name>, Icon=<identifier>) handling every scheme, and makes it the default
// for x-scheme-handler/<scheme> in $XDG_CONFIG_HOME/mimeapps.list (default
// ~/.config). Only our keys in [Default Applications] change; every other byte
// of the user's file is kept. Returns the error text on failure.
Error register_url_schemes(const std::vector<std::string>& schemes, const std::string& exe_path,
                           const std::string& identifier, const std::string& name);

// Pieces of the above, exposed for tests.

// The Exec= value: the path quoted by the Desktop Entry rules, then " %u" (a
// path holding a % is started through /bin/sh, see the source).
// None when the path cannot be written in a desktop file (not UTF-8, or a
// control character without an escape).
std::optional<std::string> desktop_exec_value(const std::string& exe_path);

// The whole .desktop file; `icon` is the icon theme's name (the identifier).
std::string desktop_entry_text(const std::vector<std::string>& schemes, const std::string& exec_value,
                               const std::string& icon, const std::string& name);

// Installs the application icon (a PNG of size x size pixels) as
// $XDG_DATA_HOME/icons/hicolor/<size>x<size>/apps/<identifier>.png, 0644, so
// the desktop entry's Icon=<identifier> and the tray find it by name.
Error install_app_icon(const std::string& identifier, unsigned size, const std::string& png);
std::optional<std::filesystem::path> app_icon_path(const std::string& identifier, unsigned size);

// `file` (the current mimeapps.list, possibly empty) with each `key=value`
// set in [Default Applications].
std::string set_default_applications(const std::string& file,
                                     const std::vector<std::pair<std::string, std::string>>& entries);

// Where the two files go, from the environment and the home directory.
std::optional<std::filesystem::path> applications_dir();
std::optional<std::filesystem::path> mimeapps_list_path();

}  // namespace kova::platform
