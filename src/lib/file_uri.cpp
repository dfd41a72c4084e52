/*
 * Splits a dropped or pasted URI list into its entries without judging them, and turns a single
 * URI into a path when GLib can convert it and its host counts as local.
 */
#include "src/lib/file_uri.h"

#include <glib.h>

namespace kova {

namespace {

bool local_host(const char* host) {
  return !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0 ||
         g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

}  // namespace

std::vector<std::string> parse_uri_list(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // The bound is <= so that text ending in '\n' takes one more round with an empty line; pos then
  // becomes size + 1 and ends the loop.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty() && line.front() != '#') out.emplace_back(line);
    pos = end + 1;
  }
  return out;
}

std::optional<std::string> local_file_path(const std::string& uri) {
  g_autofree gchar* host = nullptr;
  g_autofree gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
  if (!path || !local_host(host)) return std::nullopt;
  return std::string(path);
}

}  // namespace kova
