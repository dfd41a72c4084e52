/*
 * Turns the loose text of pages and config into the fixed channel, source and id values of the
 * update commands, and builds the manifest address. The normalizers trim, compare exact lower-case
 * names and return a Result whose error is ready to pass on. Made request ids draw their number
 * from one atomic counter, so they stay distinct across threads.
 */
#include "src/updater/update_channels.h"

#include "src/config/kova_config.h"
#include "src/updater/https_get.h"
#include "src/updater/update_settings.h"
#include "src/updater/update_text.h"

namespace kova::updater {

// One base on a reserved invalid host is enough for false, since either may be picked at run time.
bool update_servers_configured() {
  const auto& s = update_settings();
  return !names_reserved_invalid_host(s.base_global) && !names_reserved_invalid_host(s.base_cn);
}

namespace {
std::atomic<std::uint64_t> g_request_counter{1};
}  // namespace

Result<std::string> normalize_update_channel(std::string_view channel) {
  std::string_view t = trim_unicode_space(channel);
  if (t == "stable") return Result<std::string>::success("stable");
  if (t == "beta" || t == "alpha") return Result<std::string>::success("beta");
  // The error quotes the input untrimmed, exactly as the caller sent it.
  return Result<std::string>::failure("invalid channel: " + std::string(channel));
}

Result<std::string> normalize_update_source(std::string_view source) {
  std::string_view t = trim_unicode_space(source);
  for (const char* known : {kSourceManual, kSourceInstallFresh, kSourceAboutAuto, kSourceBackground})
    if (t == known) return Result<std::string>::success(known);
  return Result<std::string>::failure("invalid update source: " + std::string(source));
}

Result<std::string> require_non_empty(std::string_view name, std::string_view text) {
  std::string_view t = trim_unicode_space(text);
  if (t.empty()) return Result<std::string>::failure(std::string(name) + " is required");
  return Result<std::string>::success(std::string(t));
}

std::uint64_t next_update_request_number() { return g_request_counter.fetch_add(1); }

std::string make_native_request_id(std::string_view source) {
  std::uint64_t n = next_update_request_number();
  // Two ids made in the same millisecond still differ in the last part.
  return "native-" + std::string(source) + "-" + std::to_string(unix_millis()) + "-" + std::to_string(n);
}

std::string make_request_id(const std::optional<std::string>& given, std::string_view source) {
  if (given) {
    std::string_view t = trim_unicode_space(*given);
    if (!t.empty()) return std::string(t);
  }
  return make_native_request_id(source);
}

std::string update_endpoint_for(std::string_view environment, std::string_view channel) {
  const UpdateSettings& s = update_settings();
  // Exactly "cn" picks base_cn; "CN", empty or unknown text falls back to base_global.
  std::string base = environment == "cn" ? s.base_cn : s.base_global;
  return base + "/" + std::string(channel) + ".json";
}

std::string update_endpoint(std::string_view channel) {
  return update_endpoint_for(config::read_network_environment(), channel);
}

}  // namespace kova::updater
