#pragma once
// Scope rules of the opener, shell and deep-link plugins: what a page may open,
// and which command-line arguments are a deep link.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::fw {

// Whether the opener's scope (URL globs) lets `url` through.
bool opener_allows(const std::vector<std::string>& scope, const std::string& url);
// Whether the shell's open pattern accepts `target` (anchored at the start only).
bool shell_open_allows(const std::string& pattern, const std::string& target);
// A link of one of `schemes` standing alone after the program path (a second launch's arguments).
std::vector<std::string> deep_link_of_args(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& schemes);
// The same for this process's own command line, where our own flags are left aside.
std::vector<std::string> deep_links_from_args(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& schemes);

// The path a request of our scheme asks for, when it names exactly our origin
// ("<scheme>://<host>" then "/", "?", "#" or nothing); none for any other host,
// a port or user part, or a longer host name that merely starts with ours.
std::optional<std::string> own_origin_path(std::string_view origin, std::string_view uri);

// Whether a frame inside our pages (the web preview) may show `uri`: never a
// page of our own scheme (it would run as the app, with its origin) and never
// a local file.
bool frame_may_show(std::string_view origin, std::string_view uri);

}  // namespace kova::fw
