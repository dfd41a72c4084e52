#include "src/updater/background_check.h"

#include <thread>

#include "src/config/kova_config.h"
#include "src/updater/https_get.h"
#include "src/updater/package_updater.h"
#include "src/updater/semver.h"
#include "src/updater/update_channels.h"
#include "src/updater/update_manifest.h"
#include "src/updater/update_text.h"

namespace kova {

ManifestFetch fetch_update_manifest(const std::string& channel, const UpdateCheckRecord& check,
                                    const std::string& current_version) {
  std::string body;
  bool too_large = false;
  HttpsGetOptions o;
  o.url = update_endpoint(channel);
  o.accept = "application/json";
  o.total_limit = kManifestTimeLimit;
  o.on_headers = [](long status, std::optional<std::uint64_t>) -> std::optional<std::string> {
    if (status == 204 || status < 200 || status > 299) return std::string("no body wanted");
    return std::nullopt;
  };
  o.on_chunk = [&](const unsigned char* data, std::size_t size) -> std::optional<std::string> {
    if (body.size() + size > kMaxManifestBytes) {
      too_large = true;
      return std::string("the manifest is larger than 1 MiB");
    }
    body.append(reinterpret_cast<const char*>(data), size);
    return std::nullopt;
  };
  auto r = https_get(o);
  if (r.error && !r.stopped_by_callback) return {std::nullopt, "manifest request: " + *r.error};
  if (r.status == 204) return {};
  if (r.status < 200 || r.status > 299) return {std::nullopt, "manifest request failed: HTTP " + status_text(r.status)};
  if (too_large) return {std::nullopt, "manifest parse: the manifest is larger than 1 MiB"};
  auto parsed = parse_update_manifest(body);
  if (!parsed.manifest) return {std::nullopt, "manifest parse: " + parsed.error};
  if (!manifest_supports_platform(parsed.manifest->platforms)) return {};
  auto newer = is_newer_version(parsed.manifest->entry.version, current_version);
  if (newer.error) return {std::nullopt, *newer.error};
  if (!newer.newer) return {};
  return {build_manifest_candidate(parsed.manifest->entry, check), std::nullopt};
}

void run_background_check(UpdateState& state, const UpdateEmit& emit, const std::string& channel,
                          const std::string& request_id, const std::string& current_version) {
  UpdateCheckRecord check{request_id, kSourceBackground, channel, now_iso8601()};
  ManifestFetch f = fetch_update_manifest(channel, check, current_version);
  if (f.error) {
    state.finish_update_check_error(check, *f.error);
  } else if (!f.candidate) {
    state.finish_update_check_none(check);
  } else if (state.finish_update_check_found(*f.candidate) && emit) {
    try {
      emit("update:available", candidate_json(*f.candidate));
    } catch (...) {
    }
  }
}

void background_update_loop(UpdateState& state, UpdateEmit emit, std::string current_version) {
  std::this_thread::sleep_for(kBackgroundFirstDelay);
  for (;;) {
    std::string channel = config::read_config_update_channel();
    run_background_check(state, emit, channel, make_native_request_id(kSourceBackground), current_version);
    std::this_thread::sleep_for(kBackgroundInterval);
  }
}

}  // namespace kova
