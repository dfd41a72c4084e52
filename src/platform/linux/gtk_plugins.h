#pragma once
// Plugins backed by the desktop: opener, shell, dialogs, OS information, deep links.
#include <string>
#include <vector>

#include "src/framework/app.h"

namespace kova::platform {

// The opener's URL scope and the shell's open pattern come from the application context;
// `outside_links` (how the links the opener takes start) guides the page's link clicks.
fw::Plugin make_opener_plugin(const std::vector<std::string>& outside_links);
fw::Plugin make_shell_plugin();
fw::Plugin make_dialog_plugin();
fw::Plugin make_os_plugin();
fw::Plugin make_deep_link_plugin();

}  // namespace kova::platform
