#pragma once
// Plugins backed by the desktop: opener, shell, dialogs, OS information, deep links.
#include <string>
#include <vector>

#include "src/framework/app.h"

namespace kova::platform {

// The opener's URL scope and the shell's open pattern come from the application context.
fw::Plugin make_opener_plugin();
fw::Plugin make_shell_plugin();
fw::Plugin make_dialog_plugin();
fw::Plugin make_os_plugin();
fw::Plugin make_deep_link_plugin();

// Whether the opener's scope lets `url` through.
bool opener_allows(const std::vector<std::string>& scope, const std::string& url);
// Whether the shell's open pattern accepts `target` (anchored at the start only).
bool shell_open_allows(const std::string& pattern, const std::string& target);
// A link of one of `schemes` standing alone after the program path (a second launch's arguments).
std::vector<std::string> deep_link_of_args(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& schemes);
// The same for this process's own command line, where our own flags are left aside.
std::vector<std::string> deep_links_from_args(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& schemes);

}  // namespace kova::platform
