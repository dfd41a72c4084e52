#pragma once
#include <string>
#include <vector>

#include "src/framework/acl.h"

namespace kova::context {

// Full IPC names of the plugin commands both windows may call.
const std::vector<std::string>& granted_plugin_commands();
// The access table both windows share: local content, windows `main` and `notch`.
fw::AccessTable build_access_table();
// URL patterns the opener accepts, in order.
const std::vector<std::string>& opener_url_scope();
// The regex plugin:shell|open holds a link to: one of the outside links, then a word character and more.
const std::string& shell_open_pattern();

}  // namespace kova::context
