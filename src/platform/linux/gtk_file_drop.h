#pragma once
// Files dropped on a web view, reported as local paths (the page's own drop events carry none).
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::platform {

// The local paths named by a text/uri-list: file URIs of this machine, percent-decoded. Other
// schemes, other hosts, malformed URIs and names that are not UTF-8 are left out.
std::vector<std::string> local_paths_from_uri_list(std::string_view uri_list);

// Where a drop landed, in the view's own coordinates (logical pixels from its top left corner).
struct DropPoint {
  int x = 0, y = 0;
};

// Calls `on_drop` with the paths and the point when files are dropped on `view` (the drop itself,
// not the hover). Such a drop is the caller's alone; every other drag (text, links, drags inside
// the page) and the hover of any drag stay the view's own.
void watch_file_drops(WebKitWebView* view, std::function<void(std::vector<std::string>, DropPoint)> on_drop);

}  // namespace kova::platform
