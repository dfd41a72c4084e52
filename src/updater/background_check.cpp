/*
 * Polls an update channel in the background and reports what it finds. The loop reads the channel
 * from the configuration and runs one check at a time; a check downloads and parses the manifest,
 * then hands a failure, a none or a candidate to the shared update state. The event goes out only
 * when the state takes the candidate.
 */
#include "src/updater/background_check.h"

#include <thread>

#include "src/config/kova_config.h"
#include "src/updater/https_get.h"
#include "src/updater/package_updater.h"
#include "src/updater/semver.h"
#include "src/updater/update_channels.h"
#include "src/updater/update_manifest.h"
#include "src/updater/update_text.h"

namespace kova::updater {

// None stands for a 204, a manifest that does not support this platform, or a version that is not
// newer. The platform is tested before the version, so an unsupported platform gives none even
// where the version could not be compared.
Result<std::optional<UpdateCandidate>> fetch_update_manifest(const std::string& channel, const UpdateCheckRecord& check,
                                                             const std::string& current_version) {
  using R = Result<std::optional<UpdateCandidate>>;
  std::string body;
  bool too_large = false;
  HttpsGetOptions o;
  o.url = update_endpoint(channel);
  o.accept = "application/json";
  o.total_limit = kManifestTimeLimit;
  // Refusing here only spares the body: https_get still returns a response with its status, and
  // the status checks below decide the result.
  o.on_headers = [](long status, std::optional<std::uint64_t>) -> Error {
    if (status == 204 || status < 200 || status > 299) return std::string("no body wanted");
    return std::nullopt;
  };
  // A stop from this callback also comes back as a successful Result, so too_large is what keeps a
  // cut-off body from reaching the parser.
  o.on_chunk = [&](const unsigned char* data, std::size_t size) -> Error {
    if (body.size() + size > kMaxManifestBytes) {
      too_large = true;
      return std::string("the manifest is larger than 1 MiB");
    }
    body.append(reinterpret_cast<const char*>(data), size);
    return std::nullopt;
  };
  auto r = https_get(o);
  if (!r) return R::failure("manifest request: " + r.error);
  const long status = r.value->status;
  if (status == 204) return R::success(std::nullopt);
  if (status < 200 || status > 299) return R::failure("manifest request failed: HTTP " + status_text(status));
  if (too_large) return R::failure("manifest parse: the manifest is larger than 1 MiB");
  auto parsed = parse_update_manifest(body);
  if (!parsed) return R::failure("manifest parse: " + parsed.error);
  if (!manifest_supports_platform(parsed.value->platforms)) return R::success(std::nullopt);
  auto newer = is_newer_version(parsed.value->entry.version, current_version);
  if (!newer) return R::failure(std::move(newer.error));
  if (!*newer.value) return R::success(std::nullopt);
  return R::success(build_manifest_candidate(parsed.value->entry, check));
}

void run_background_check(UpdateState& state, const UpdateEmit& emit, const std::string& channel,
                          const std::string& request_id, const std::string& current_version) {
  UpdateCheckRecord check{request_id, kSourceBackground, channel, now_iso8601()};
  auto f = fetch_update_manifest(channel, check, current_version);
  if (!f) {
    state.finish_update_check_error(check, f.error);
  } else if (!*f.value) {
    state.finish_update_check_none(check);
  } else if (state.finish_update_check_found(**f.value) && emit) {
    // An exception from the listener must not leave the loop, because one escaping the thread's
    // body ends the process through std::terminate.
    try {
      emit("update:available", candidate_json(**f.value));
    } catch (...) {
    }
  }
}

// The emitter and version are held by value for as long as the loop runs, but state is a reference
// and must outlive the thread. The channel is read again in each cycle, so a changed setting
// applies from the next check.
void background_update_loop(UpdateState& state, UpdateEmit emit, std::string current_version) {
  std::this_thread::sleep_for(kBackgroundFirstDelay);
  for (;;) {
    std::string channel = config::read_config_update_channel();
    run_background_check(state, emit, channel, make_native_request_id(kSourceBackground), current_version);
    std::this_thread::sleep_for(kBackgroundInterval);
  }
}

}  // namespace kova::updater
