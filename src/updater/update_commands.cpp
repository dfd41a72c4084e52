/*
 * Runs the update commands on top of UpdateState, which tracks the requests, and PackageUpdater,
 * which does the work. Download and install share fetch_requested, which checks again and fetches
 * the bytes; only an install then stops the sidecar and replaces the program. install_and_restart
 * uses the package that an earlier download left in the state. A download or install that has
 * begun must be ended in the state on failure too, thrown exceptions included. Once the sidecar is
 * stopped, a failed install has to start it again.
 */
#include "src/updater/update_commands.h"

#include <cstdint>
#include <exception>
#include <new>

#include "src/updater/update_channels.h"
#include "src/updater/update_text.h"

namespace kova::updater {

namespace {

// Checks id, channel and version in that order, so the first fault decides the error. The request
// keeps the normalized values: channel "alpha" is stored as "beta" and version " 1.0.5 " as
// "1.0.5", which lets later steps compare them exactly. The two candidate fields pass through
// unchecked.
Result<UpdateActionRequest> build_request(const char* id_name, const std::string& id, const std::string& channel,
                                          const std::string& expected_version, const OptText& candidate_request_id,
                                          const OptText& candidate_checked_at) {
  using R = Result<UpdateActionRequest>;
  auto rid = require_non_empty(id_name, id);
  if (!rid) return R::failure(std::move(rid.error));
  auto ch = normalize_update_channel(channel);
  if (!ch) return R::failure(std::move(ch.error));
  auto version = require_non_empty("expectedVersion", expected_version);
  if (!version) return R::failure(std::move(version.error));
  return UpdateActionRequest{*rid.value, *ch.value, *version.value, candidate_request_id, candidate_checked_at};
}

// A record for the repeated check inside a download or install. It has an id of its own and isn't
// passed to begin_update_check, so it doesn't become the state's current check.
UpdateCheckRecord fresh_check(const std::string& channel) {
  return {make_native_request_id(kSourceInstallFresh), kSourceInstallFresh, channel, now_iso8601()};
}

// `message`, after which the sidecar is started again; its failure is added.
std::string after_recovery(const UpdaterHost& host, std::string message) {
  // The callback may be unset. With "restart failed: E" and a sidecar that can't start for reason
  // F, the result is "restart failed: E; recovery failed: F".
  if (host.restart_sidecar) {
    if (auto err = host.restart_sidecar()) message += "; recovery failed: " + *err;
  }
  return message;
}

// "install failed: E", the sidecar started again.
std::string install_failure(const UpdaterHost& host, const std::string& install_error) {
  return after_recovery(host, "install failed: " + install_error);
}

// The text of the exception being handled.
std::string thrown_text() {
  // Rethrows the current exception to sort it by type, so this may only be called while one is
  // being handled; otherwise the bare throw ends the process. bad_alloc comes first because it is
  // itself a std::exception.
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unexpected error";
  }
}

// What a download and an install tell apart up to the verified package.
struct ActionSteps {
  const char* id_key;
  // Pointers to UpdateState methods, so that fetch_requested is written once and still ends or
  // reports the request as the right kind.
  void (UpdateState::*fail)(const UpdateEmit&, const UpdateActionRequest&, const std::string&);
  void (UpdateState::*end_unavailable)(const UpdateActionRequest&, std::optional<UpdateCandidate>);
  void (UpdateState::*progress)(const UpdateEmit&, const UpdateActionRequest&, std::uint64_t,
                                std::optional<std::uint64_t>);
};

constexpr ActionSteps kDownloadSteps{"downloadRequestId", &UpdateState::fail_update_download,
                                     &UpdateState::end_update_download_unavailable,
                                     &UpdateState::emit_download_progress};
constexpr ActionSteps kInstallSteps{"installRequestId", &UpdateState::fail_update_install,
                                    &UpdateState::end_update_install_unavailable, &UpdateState::emit_install_progress};

// The verified package, or the answer the command ends with.
struct Fetched {
  // When set, the request has already been ended in the state and package is empty, so the caller
  // only passes the answer on. When unset, package holds the bytes.
  std::optional<fw::Outcome> answer;
  DownloadedUpdatePackage package;
};

// Checks again and downloads the update when it is still the version the request names.
Fetched fetch_requested(const UpdaterHost& host, const UpdateActionRequest& req, const ActionSteps& steps) {
  UpdateState& state = *host.state;
  UpdateCheckRecord check = fresh_check(req.channel);
  // The page names just a version; the handle to download comes from this new check.
  auto r = host.updater->check(req.channel);
  if (!r) {
    (state.*steps.fail)(host.emit, req, r.error);
    return {fw::Outcome::failure(r.error), {}};
  }
  const std::optional<UpdateHandle>& update = *r.value;
  if (!update) {
    (state.*steps.end_unavailable)(req, std::nullopt);
    // Nothing failed here, so the command succeeds with a status the page can act on.
    return {fw::Outcome::success(action_response_json(steps.id_key, "not-available", req, std::nullopt)), {}};
  }
  UpdateCandidate candidate = build_update_candidate(*update, check);
  // Compares plain text, not version order: a request for 1.0.5 ends as "version-changed" when the
  // check now finds 1.0.6, and also when it finds 1.0.4. The new candidate goes into the answer.
  if (candidate.version != req.version) {
    (state.*steps.end_unavailable)(req, candidate);
    return {fw::Outcome::success(action_response_json(steps.id_key, "version-changed", req, candidate)), {}};
  }

  // Lives outside the callback because its totals must carry over from chunk to chunk.
  ProgressCounter counter;
  auto d = host.updater->download(*update, [&](std::uint64_t chunk, std::optional<std::uint64_t> length) {
    auto f = counter.add(chunk, length);
    (state.*steps.progress)(host.emit, req, f.received, f.total);
  });
  if (!d) {
    std::string message = "download failed: " + d.error;
    (state.*steps.fail)(host.emit, req, message);
    return {fw::Outcome::failure(message), {}};
  }
  return {std::nullopt, DownloadedUpdatePackage{*update, std::move(*d.value)}};
}

fw::Outcome run_download(const UpdaterHost& host, const UpdateActionRequest& req);
fw::Outcome run_install(const UpdaterHost& host, const UpdateActionRequest& req, bool& sidecar_stopped);

}  // namespace

fw::Outcome check_for_update(const UpdaterHost& host, const OptText& channel_arg, const OptText& request_id,
                             const OptText& source_arg) {
  // Source before channel: with both wrong, the answer names the source. A made request id also
  // needs the normalized source, as in "native-manual-...".
  auto source = normalize_update_source(source_arg ? *source_arg : std::string(kSourceManual));
  if (!source) return fw::Outcome::failure(std::move(source.error));
  // configured_channel is asked only when the page names no channel, and its text is normalized
  // too, so an unknown channel in the config fails the check.
  auto channel = normalize_update_channel(
      channel_arg ? *channel_arg : (host.configured_channel ? host.configured_channel() : std::string("stable")));
  if (!channel) return fw::Outcome::failure(std::move(channel.error));
  UpdateCheckRecord check{make_request_id(request_id, *source.value), *source.value, *channel.value, now_iso8601()};
  // Comes after the argument checks, so a bad channel is refused even in such a build, and before
  // begin_update_check, so the state isn't told of a check that isn't made.
  if (host.servers_configured && !host.servers_configured()) {
    ojson answer = check_response_json(check, std::nullopt);
    answer["configured"] = false;
    return fw::Outcome::success(std::move(answer));
  }
  // The finish calls below tell whether this check is still the current one. An event goes out
  // only then, but the caller gets its result either way, as with a manual check during a running
  // download.
  host.state->begin_update_check(check);

  auto r = host.updater->check(check.channel);
  if (!r) {
    if (host.state->finish_update_check_error(check, r.error))
      emit_ignoring_errors(host.emit, "update:error", check_error_json(r.error, check));
    return fw::Outcome::failure(r.error);
  }
  if (!*r.value) {
    host.state->finish_update_check_none(check);
    return fw::Outcome::success(check_response_json(check, std::nullopt));
  }
  UpdateCandidate candidate = build_update_candidate(**r.value, check);
  if (host.state->finish_update_check_found(candidate))
    emit_ignoring_errors(host.emit, "update:available", candidate_json(candidate));
  return fw::Outcome::success(check_response_json(check, candidate));
}

fw::Outcome download_update(const UpdaterHost& host, const std::string& download_request_id, const std::string& channel,
                            const std::string& expected_version, const OptText& candidate_request_id,
                            const OptText& candidate_checked_at) {
  auto built = build_request("downloadRequestId", download_request_id, channel, expected_version, candidate_request_id,
                             candidate_checked_at);
  if (!built) return fw::Outcome::failure(std::move(built.error));
  const UpdateActionRequest& req = *built.value;
  // A refusal means that the request didn't begin, so there is nothing to end in the state; this
  // return has to stay ahead of the try block.
  if (auto refusal = host.state->begin_update_download(req)) return fw::Outcome::failure(*refusal);
  // Whatever ends the download, its request ends with it; else every later one is refused.
  try {
    return run_download(host, req);
  } catch (...) {
    // Errors that the updater returns were already reported by fetch_requested; this covers what
    // is thrown, such as "download failed: out of memory" for a bad_alloc.
    std::string message = "download failed: " + thrown_text();
    host.state->fail_update_download(host.emit, req, message);
    return fw::Outcome::failure(message);
  }
}

namespace {

fw::Outcome run_download(const UpdaterHost& host, const UpdateActionRequest& req) {
  Fetched fetched = fetch_requested(host, req, kDownloadSteps);
  if (fetched.answer) return std::move(*fetched.answer);
  // No payload means no event, but the command still answers "downloaded".
  if (auto payload = host.state->finish_update_download(req, std::move(fetched.package)))
    emit_ignoring_errors(host.emit, "update:downloaded", *payload);
  return fw::Outcome::success(action_response_json("downloadRequestId", "downloaded", req, std::nullopt));
}

}  // namespace

fw::Outcome install_update(const UpdaterHost& host, const std::string& install_request_id, const std::string& channel,
                           const std::string& expected_version, const OptText& candidate_request_id,
                           const OptText& candidate_checked_at) {
  auto built = build_request("installRequestId", install_request_id, channel, expected_version, candidate_request_id,
                             candidate_checked_at);
  if (!built) return fw::Outcome::failure(std::move(built.error));
  const UpdateActionRequest& req = *built.value;
  if (auto refusal = host.state->begin_update_install(req)) return fw::Outcome::failure(*refusal);
  bool sidecar_stopped = false;
  try {
    return run_install(host, req, sidecar_stopped);
  } catch (...) {
    const std::string what = thrown_text();
    // A throw from the check or download leaves the sidecar alone; one from the install, say
    // "replace crashed", starts it again and becomes "install failed: replace crashed". The
    // restart comes before the report below, so a recovery failure is part of the reported
    // message.
    std::string message = sidecar_stopped ? install_failure(host, what) : "download failed: " + what;
    host.state->fail_update_install(host.emit, req, message);
    return fw::Outcome::failure(message);
  }
}

namespace {

fw::Outcome run_install(const UpdaterHost& host, const UpdateActionRequest& req, bool& sidecar_stopped) {
  Fetched fetched = fetch_requested(host, req, kInstallSteps);
  if (fetched.answer) return std::move(*fetched.answer);
  // Set before the stop call: if that call throws halfway, the handler still starts the sidecar
  // again.
  sidecar_stopped = true;
  if (host.stop_sidecar_for_update) host.stop_sidecar_for_update();
  host.state->emit_installing(host.emit, req);
  if (auto err = host.updater->install(fetched.package.update, *fetched.package.bytes)) {
    std::string message = install_failure(host, *err);
    host.state->fail_update_install(host.emit, req, message);
    return fw::Outcome::failure(message);
  }
  // The sidecar stays stopped after a good install; a restart of the app is due next, and
  // restart_app brings the sidecar back if that fails.
  if (auto payload = host.state->finish_update_install(req)) emit_ignoring_errors(host.emit, "update:ready", *payload);
  return fw::Outcome::success(action_response_json("installRequestId", "ready", req, std::nullopt));
}

}  // namespace

fw::Outcome install_and_restart(const UpdaterHost& host, const std::string& channel,
                                const std::string& expected_version) {
  auto ch = normalize_update_channel(channel);
  if (!ch) return fw::Outcome::failure(std::move(ch.error));
  auto version = require_non_empty("expectedVersion", expected_version);
  if (!version) return fw::Outcome::failure(std::move(version.error));
  // Taking the package removes it from the state, so after a failed install it must be downloaded
  // again. A wrong version leaves it in place, and the sidecar hasn't been touched yet.
  auto package = host.state->take_downloaded_update(*ch.value, *version.value);
  if (!package) return fw::Outcome::failure("no downloaded update to install");
  if (host.stop_sidecar_for_update) host.stop_sidecar_for_update();
  try {
    // Failures here go only into the reply: no install request was begun, so there is none to end
    // in the state.
    if (auto err = host.updater->install(package->update, *package->bytes))
      return fw::Outcome::failure(install_failure(host, *err));
  } catch (...) {
    return fw::Outcome::failure(install_failure(host, thrown_text()));
  }
  // Stays outside the try block, so a failed restart isn't reported as a failed install.
  return restart_app(host);
}

fw::Outcome restart_app(const UpdaterHost& host) {
  if (!host.restart_app) return fw::Outcome::success(nullptr);
  auto err = host.restart_app();
  if (!err) return fw::Outcome::success(nullptr);
  // The new file is in place but this process goes on: it needs its sidecar back.
  return fw::Outcome::failure(after_recovery(host, "restart failed: " + *err));
}

fw::Outcome clear_downloaded(const UpdaterHost& host) {
  host.state->clear_downloaded_update();
  return fw::Outcome::success(nullptr);
}

// The handlers keep their own copies of host_of, since they outlive this call, and ask it for a
// host on each invocation instead of holding one between calls.
fw::CommandGroup update_commands(std::function<UpdaterHost(fw::App&)> host_of) {
  using fw::Invocation;
  using fw::Reply;
  fw::CommandGroup g;
  g["check_for_update"] = {[host_of](fw::App& app, const Invocation& inv, Reply reply) {
                             auto call = inv.call();
                             KOVA_ARG(channel, read_opt_string, "channel");
                             KOVA_ARG(request_id, read_opt_string, "requestId");
                             KOVA_ARG(source, read_opt_string, "source");
                             reply(check_for_update(host_of(app), channel, request_id, source));
                           },
                           true};
  g["download_update"] = {[host_of](fw::App& app, const Invocation& inv, Reply reply) {
                            auto call = inv.call();
                            KOVA_ARG(download_request_id, read_string, "downloadRequestId");
                            KOVA_ARG(channel, read_string, "channel");
                            KOVA_ARG(expected_version, read_string, "expectedVersion");
                            KOVA_ARG(candidate_request_id, read_opt_string, "candidateRequestId");
                            KOVA_ARG(candidate_checked_at, read_opt_string, "candidateCheckedAt");
                            reply(download_update(host_of(app), download_request_id, channel, expected_version,
                                                  candidate_request_id, candidate_checked_at));
                          },
                          true};
  g["install_update"] = {[host_of](fw::App& app, const Invocation& inv, Reply reply) {
                           auto call = inv.call();
                           KOVA_ARG(install_request_id, read_string, "installRequestId");
                           KOVA_ARG(channel, read_string, "channel");
                           KOVA_ARG(expected_version, read_string, "expectedVersion");
                           KOVA_ARG(candidate_request_id, read_opt_string, "candidateRequestId");
                           KOVA_ARG(candidate_checked_at, read_opt_string, "candidateCheckedAt");
                           reply(install_update(host_of(app), install_request_id, channel, expected_version,
                                                candidate_request_id, candidate_checked_at));
                         },
                         true};
  g["install_and_restart"] = {[host_of](fw::App& app, const Invocation& inv, Reply reply) {
                                auto call = inv.call();
                                KOVA_ARG(channel, read_string, "channel");
                                KOVA_ARG(expected_version, read_string, "expectedVersion");
                                reply(install_and_restart(host_of(app), channel, expected_version));
                              },
                              true};
  g["clear_downloaded"] = {
      [host_of](fw::App& app, const Invocation&, Reply reply) { reply(clear_downloaded(host_of(app))); }};
  // Replaces the process; the call settles only when that failed.
  g["restart_app"] = {[host_of](fw::App& app, const Invocation&, Reply reply) { reply(restart_app(host_of(app))); }};
  return g;
}

}  // namespace kova::updater
