/*
 * Turns a table of plugin commands and the list of outside links into the rules the framework
 * checks. Commands go from grants() through granted_plugin_commands() into the access table; links
 * go from outside_link_starts() into the opener's globs and the shell's regex. The lists and the
 * pattern are built once, on first use, and shared by reference, while the access table is built
 * anew on each call.
 */
#include "src/context/capabilities.h"

#include <string_view>

#include "src/context/app_config.h"

namespace kova::context {

namespace {

// A plugin and the bare names of its commands. It stores plain pointers, so the strings must
// outlive the table, as literals do.
struct PluginGrant {
  const char* plugin;
  std::vector<const char*> commands;
};

// The single place where a plugin command is granted: a name added here opens to both windows, and
// one left out is refused. The test's count of 110 has to follow any change.
const std::vector<PluginGrant>& grants() {
  // clang-format off
  static const std::vector<PluginGrant> g = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
               "framework_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                  "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                  "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                  "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
                  "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
                  "scale_factor", "theme", "title", "show", "hide"}},
      {"deep-link", {"get_current"}},
      {"dialog", {"message", "open", "save"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
      {"sentry", {"breadcrumb", "envelope"}},
      {"shell", {"open"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
  };
  // clang-format on
  return g;
}

}  // namespace

const std::vector<std::string>& granted_plugin_commands() {
  // The lambda runs once, when the static is first initialised. It joins "shell" and "open" into
  // "plugin:shell|open", the form App::route takes apart again.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& g : grants())
      for (const char* c : g.commands) out.push_back(std::string("plugin:") + g.plugin + "|" + c);
    return out;
  }();
  return names;
}

fw::AccessTable build_access_table() {
  fw::AccessTable table;
  // The true is local_only: content from elsewhere is refused even inside these two windows.
  for (const auto& name : granted_plugin_commands()) table.allow(name, fw::Grant{{"main", "notch"}, true});
  return table;
}

const std::vector<std::string>& opener_url_scope() {
  static const std::vector<std::string> scope = [] {
    std::vector<std::string> globs;
    // "tel:" becomes "tel:*".
    for (const auto& start : outside_link_starts()) globs.push_back(start + "*");
    return globs;
  }();
  return scope;
}

const std::string& shell_open_pattern() {
  static const std::string pattern = [] {
    std::string alternatives;
    for (const auto& start : outside_link_starts()) {
      std::string literal;
      for (char c : start) {
        // Puts a backslash before regex metacharacters, so that a start holding a dot, say, would
        // match just a dot.
        if (std::string_view(R"(\^$.|?*+()[]{})").find(c) != std::string_view::npos) literal += '\\';
        literal += c;
      }
      if (!alternatives.empty()) alternatives += '|';
      alternatives += "(" + literal + R"(\w+))";
    }
    return "^(" + alternatives + ").+";
  }();
  return pattern;
}

}  // namespace kova::context
