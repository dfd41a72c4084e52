#pragma once
// Files dropped on a web view, reported as local paths (the page's own drop events carry none).
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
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
// `on_hover` follows such a drag while it is over the view: the point, or none once it has left
// (also right before its drop). It only watches; the view handles the hover as ever.
void watch_file_drops(WebKitWebView* view, std::function<void(std::vector<std::string>, DropPoint)> on_drop,
                      std::function<void(std::optional<DropPoint>)> on_hover = {});

}  // namespace kova::platform
