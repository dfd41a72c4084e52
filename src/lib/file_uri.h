#pragma once
// file: URIs and text/uri-list bodies, as the clipboard and dropped files hand them over.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// The URIs of a text/uri-list body (CRLF or LF lines, '#' comment lines, blank lines skipped).
std::vector<std::string> parse_uri_list(std::string_view text);

// The local path a file: URI names, percent-decoded (the file system's bytes). None for another
// scheme, another machine's file (only no host, "localhost" or this machine's own name are local),
// or a URI that names no single file.
std::optional<std::string> local_file_path(const std::string& uri);

}  // namespace kova
