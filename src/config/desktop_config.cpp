/*
 * Reads, checks and rewrites the legacy settings file. The record itself is empty, so loading it
 * yields the same default whatever the file holds, and the outcome shows only in the log. What
 * still matters is the raw JSON member `remoteSidecar`, which one pair of functions looks up and
 * another removes. The plain forms pass desktop_config_path() to the `_at` forms, which do the
 * work and can be pointed at another path. Nothing is cached: every read or write goes to the file
 * again.
 */
#include "src/config/desktop_config.h"

#include <sys/stat.h>

#include <iostream>

#include "src/lib/file_uri.h"
#include "src/lib/json_util.h"
#include "src/lib/safe_file.h"

namespace kova::config {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Checks a parsed value against the (field-less) record.
Error desktop_config_shape_error(const json& value) {
  // Members are not looked at, so an object with unknown keys passes too.
  if (value.is_object()) return std::nullopt;
  if (value.is_array()) {
    // An empty array stands for a record of zero elements. `[1]` gives "invalid length 1, expected
    // struct DesktopConfig with 0 elements".
    if (value.empty()) return std::nullopt;
    return "invalid length " + std::to_string(value.size()) + ", expected struct DesktopConfig with 0 elements";
  }
  return invalid_type(json_type_phrase(value), "struct DesktopConfig");
}

}  // namespace

Error desktop_config_from_json(const json& value) { return desktop_config_shape_error(value); }

std::optional<fs::path> desktop_config_path() { return kova_file_path("desktop.json"); }

// Two layers to test, in this order: a failed Result carries the error text, and a successful one
// may still hold no JSON because the file is absent.
DesktopJson read_desktop_json(const fs::path& path) {
  auto text = read_regular_file(path);
  if (!text) {
    if (text.error.is_not_found()) return DesktopJson::success(std::nullopt);
    return DesktopJson::failure("failed to read " + display_path(path) + ": " + text.error.message);
  }
  json value;
  if (auto err = parse_json(*text.value, value))
    return DesktopJson::failure("failed to parse " + display_path(path) + ": " + *err);
  return DesktopJson::success(std::move(value));
}

DesktopConfig get_desktop_config() { return get_desktop_config_at(desktop_config_path(), std::cerr); }

DesktopConfig get_desktop_config_at(const std::optional<fs::path>& path, std::ostream& log) {
  if (!path) return {};
  // The non-blocking read: a FIFO or device here must not freeze the main thread.
  auto text = read_regular_file(*path);
  if (!text) {
    // Silent when there is nothing to look at (no file, or its metadata is unreadable).
    struct stat st {};
    // The stat runs only after a failed read, to tell "nothing there" from "there but unreadable".
    // It follows links, so a dangling link stays silent while a directory is logged.
    if (::stat(path->c_str(), &st) == 0) log << "[desktop_config] read error: " << text.error.message << "\n";
    return {};
  }
  json value;
  Error err = parse_json(*text.value, value);
  // The shape is checked only after a successful parse, so a parse error is not overwritten.
  if (!err) err = desktop_config_shape_error(value);
  if (err) log << "[desktop_config] parse error, using defaults: " << *err << "\n";
  return {};
}

Error save_desktop_config(const DesktopConfig& config) { return save_desktop_config_at(desktop_config_path(), config); }

// Replaces the whole file without reading it first, so `remoteSidecar` and any other members are
// lost.
Error save_desktop_config_at(const std::optional<fs::path>& path, const DesktopConfig& config) {
  if (!path) return std::string(kNoHomeDir);
  WriteOptions opts;
  opts.keep_existing_mode = true;
  if (auto err = write_file_atomic(*path, desktop_config_to_json(config).dump(), opts)) return err->message;
  return std::nullopt;
}

Result<LegacyRemoteSidecarStatus> check_legacy_remote_sidecar() {
  return check_legacy_remote_sidecar_at(desktop_config_path());
}

Result<LegacyRemoteSidecarStatus> check_legacy_remote_sidecar_at(const std::optional<fs::path>& path) {
  if (!path) return LegacyRemoteSidecarStatus{false};
  DesktopJson read = read_desktop_json(*path);
  if (!read) return Result<LegacyRemoteSidecarStatus>::failure(read.error);
  // This is the inner optional; it may be read only because the failure case has returned above.
  auto& value = *read.value;
  if (!value || !value->is_object()) return LegacyRemoteSidecarStatus{false};
  auto remote = value->find("remoteSidecar");
  if (remote == value->end() || !remote->is_object()) return LegacyRemoteSidecarStatus{false};
  auto enabled = remote->find("enabled");
  auto url = remote->find("url");
  // The order of the tests matters: each iterator is compared with end() before use, and
  // get<bool>() throws on a non-boolean. The string "true" does not count as enabled, while a url
  // of one blank does count as set.
  bool show = enabled != remote->end() && enabled->is_boolean() && enabled->get<bool>() && url != remote->end() &&
              url->is_string() && !url->get_ref<const std::string&>().empty();
  return LegacyRemoteSidecarStatus{show};
}

Error clear_legacy_remote_sidecar() { return clear_legacy_remote_sidecar_at(desktop_config_path()); }

Error clear_legacy_remote_sidecar_at(const std::optional<fs::path>& path) {
  if (!path) return std::string(kNoHomeDir);
  DesktopJson read = read_desktop_json(*path);
  if (!read) return read.error;
  auto& value = *read.value;
  // Returning before the write keeps an unaffected file byte for byte, including its own spacing
  // and key order.
  if (!value || !value->is_object() || !value->contains("remoteSidecar")) return std::nullopt;

  value->erase("remoteSidecar");
  // nlohmann::json keeps object members sorted by key, which is the order the
  // rewrite needs; dump(2) ends without a line break.
  std::string bytes = value->dump(2);
  WriteOptions opts;
  opts.keep_existing_mode = true;
  if (auto err = write_file_atomic(*path, bytes, opts))
    return "failed to write " + display_path(*path) + ": " + err->message;
  return std::nullopt;
}

Result<std::vector<std::string>> clipboard_file_paths_from_uris(const std::optional<std::vector<std::string>>& uris) {
  using R = Result<std::vector<std::string>>;
  if (!uris) return R::failure(kClipboardNoFilesError);
  std::vector<std::string> paths;
  // URIs that are not local files are skipped rather than failing the call, so a mixed list still
  // gives its local paths.
  for (const auto& uri : *uris)
    if (auto file = local_file_path(uri)) paths.push_back(display_path(fs::path(*file)));
  if (paths.empty()) return R::failure(kClipboardNoFilesError);
  return paths;
}

Error set_global_voice_recording(TrayTooltipTarget* tray, bool recording) {
  if (!tray) return std::nullopt;
  return tray->set_tooltip(tray_tooltip_for(recording));
}

}  // namespace kova::config
