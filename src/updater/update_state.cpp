/*
 * Keeps the state of one updater, moving through check, download, install and ready, and drops
 * outcomes that arrive for a request no longer held. A begin function records a request, and the
 * matching finish, fail or end function acts when that request is still the recorded one. The
 * public members take mu_ themselves, while the private predicates expect it to be held already;
 * the mutex is not recursive, so calling a public member under the lock would deadlock. Payloads
 * are emitted after the lock is released, so an emitter may call back into the state.
 */
#include "src/updater/update_state.h"

#include "src/updater/update_channels.h"
#include "src/updater/update_text.h"

namespace kova::updater {

namespace {

using Lock = std::lock_guard<std::mutex>;

// Id, channel and version identify a request; the candidate fields that it may carry are not
// compared.
bool same_request(const std::optional<UpdateActionRequest>& held, const UpdateActionRequest& r) {
  return held && held->id == r.id && held->channel == r.channel && held->version == r.version;
}

}  // namespace

void emit_ignoring_errors(const UpdateEmit& emit, const std::string& event, const ojson& payload) {
  if (!emit) return;
  try {
    emit(event, payload);
  } catch (...) {
  }
}

// The caller holds mu_. checked_at is left out of the comparison, so a result with another time
// still belongs to its check.
bool UpdateState::check_current(const UpdateCheckRecord& c) const {
  return idle() && pending_check_ && pending_check_->request_id == c.request_id && pending_check_->source == c.source &&
         pending_check_->channel == c.channel;
}

// The caller holds mu_. The slot is a pointer to member, which lets downloads and installs share
// this test; once ready_ is set, neither is current.
bool UpdateState::current(Slot slot, const UpdateActionRequest& r) const {
  return !ready_ && same_request(this->*slot, r);
}

bool UpdateState::download_current(const UpdateActionRequest& r) const {
  return current(&UpdateState::download_request_, r);
}

bool UpdateState::install_current(const UpdateActionRequest& r) const {
  return current(&UpdateState::install_request_, r);
}

// The slot is emptied before the event goes out, so a listener that reacts at once can already
// begin a new action. A second failure of the same request finds the slot empty and emits nothing.
void UpdateState::fail_action(Slot slot, const UpdateEmit& emit, const UpdateActionRequest& r,
                              const std::string& message) {
  {
    Lock lock(mu_);
    if (!current(slot, r)) return;
    (this->*slot).reset();
  }
  emit_ignoring_errors(emit, "update:error", action_error_json(message, r));
}

void UpdateState::end_action_unavailable(Slot slot, const UpdateActionRequest& r,
                                         std::optional<UpdateCandidate> candidate) {
  Lock lock(mu_);
  if (!same_request(this->*slot, r)) return;
  (this->*slot).reset();
  // Replaces the candidate even when the new one is empty, which clears it.
  candidate_ = std::move(candidate);
}

void UpdateState::begin_update_check(const UpdateCheckRecord& check) {
  if (check.source == kSourceInstallFresh || check.source == kSourceBackground) return;
  Lock lock(mu_);
  // A newer check replaces a pending one, whose result is then refused. Outside the idle state the
  // check is not recorded, so its result will be refused too.
  if (idle()) pending_check_ = check;
}

bool UpdateState::finish_update_check_found(const UpdateCandidate& c) {
  Lock lock(mu_);
  // Background checks were never recorded as pending, so they follow another rule: they may fill
  // an empty idle state but not displace a candidate or a pending check.
  if (c.source == kSourceBackground) {
    if (!idle() || pending_check_ || candidate_) return false;
    candidate_ = c;
    return true;
  }
  if (!check_current({c.request_id, c.source, c.channel, c.checked_at})) return false;
  pending_check_.reset();
  candidate_ = c;
  return true;
}

void UpdateState::finish_update_check_none(const UpdateCheckRecord& check) {
  if (check.source == kSourceBackground) return;
  Lock lock(mu_);
  if (!check_current(check)) return;
  pending_check_.reset();
  candidate_.reset();
}

// The candidate from an earlier check survives an error, unlike in finish_update_check_none. The
// return value tells the caller whether the error belonged to the pending check.
bool UpdateState::finish_update_check_error(const UpdateCheckRecord& check, const std::string&) {
  if (check.source == kSourceBackground) return false;
  Lock lock(mu_);
  if (!check_current(check)) return false;
  pending_check_.reset();
  return true;
}

Error UpdateState::begin_update_download(const UpdateActionRequest& r) {
  Lock lock(mu_);
  if (ready_) return "update is already ready to restart";
  if (install_request_) return "an update install is already in progress";
  if (download_request_) return "an update download is already in progress";
  // A held package for the same channel and version stays until the new download succeeds, so a
  // failed repeat does not lose it. For another version, the request and its package go together.
  if (downloaded_ && (downloaded_->channel != r.channel || downloaded_->version != r.version)) {
    downloaded_.reset();
    downloaded_package_.reset();
  }
  // Without this, an old check would become current again once the download failed and the state
  // was idle.
  pending_check_.reset();
  download_request_ = r;
  return std::nullopt;
}

void UpdateState::emit_download_progress(const UpdateEmit& emit, const UpdateActionRequest& r, std::uint64_t received,
                                         std::optional<std::uint64_t> total) {
  {
    Lock lock(mu_);
    // While a package is held, a repeated download of it reports no progress.
    if (ready_ || downloaded_ || !download_current(r)) return;
  }
  emit_ignoring_errors(emit, "update:download-progress", progress_json("downloadRequestId", r, received, total));
}

std::optional<ojson> UpdateState::finish_update_download(const UpdateActionRequest& r,
                                                         DownloadedUpdatePackage package) {
  Lock lock(mu_);
  if (!download_current(r)) return std::nullopt;  // the package is dropped with `package`
  download_request_.reset();
  candidate_.reset();
  // downloaded_ and downloaded_package_ are set and cleared together; idle() and the refusals look
  // at the first alone.
  downloaded_ = r;
  downloaded_package_ = std::move(package);
  return downloaded_json(r, now_iso8601());
}

void UpdateState::fail_update_download(const UpdateEmit& emit, const UpdateActionRequest& r,
                                       const std::string& message) {
  fail_action(&UpdateState::download_request_, emit, r, message);
}

void UpdateState::end_update_download_unavailable(const UpdateActionRequest& r,
                                                  std::optional<UpdateCandidate> candidate) {
  end_action_unavailable(&UpdateState::download_request_, r, std::move(candidate));
}

Error UpdateState::begin_update_install(const UpdateActionRequest& r) {
  Lock lock(mu_);
  if (ready_) return "update is already ready to restart";
  if (install_request_) return "another update install is already in progress";
  // A held package blocks a new install until take_downloaded_update or clear_downloaded_update
  // removes it.
  if (download_request_ || downloaded_) return "an update download is in progress or ready to install";
  pending_check_.reset();
  install_request_ = r;
  return std::nullopt;
}

bool UpdateState::install_is_current(const UpdateActionRequest& r) {
  Lock lock(mu_);
  return install_current(r);
}

void UpdateState::emit_install_progress(const UpdateEmit& emit, const UpdateActionRequest& r, std::uint64_t received,
                                        std::optional<std::uint64_t> total) {
  if (!install_is_current(r)) return;
  emit_ignoring_errors(emit, "update:progress", progress_json("installRequestId", r, received, total));
}

void UpdateState::emit_installing(const UpdateEmit& emit, const UpdateActionRequest& r) {
  if (!install_is_current(r)) return;
  emit_ignoring_errors(emit, "update:installing", installing_json(r));
}

std::optional<ojson> UpdateState::finish_update_install(const UpdateActionRequest& r) {
  Lock lock(mu_);
  if (!install_current(r)) return std::nullopt;
  install_request_.reset();
  candidate_.reset();
  // Final for this object: no member resets ready_, and later begin calls are refused or ignored.
  ready_ = UpdateReady{r.id, r.channel, r.version, now_iso8601()};
  return ready_json(*ready_);
}

void UpdateState::fail_update_install(const UpdateEmit& emit, const UpdateActionRequest& r,
                                      const std::string& message) {
  fail_action(&UpdateState::install_request_, emit, r, message);
}

void UpdateState::end_update_install_unavailable(const UpdateActionRequest& r,
                                                 std::optional<UpdateCandidate> candidate) {
  end_action_unavailable(&UpdateState::install_request_, r, std::move(candidate));
}

std::optional<DownloadedUpdatePackage> UpdateState::take_downloaded_update(const std::string& channel,
                                                                           const std::string& version) {
  Lock lock(mu_);
  if (!downloaded_ || downloaded_->channel != channel || downloaded_->version != version) return std::nullopt;
  downloaded_.reset();
  auto package = std::move(downloaded_package_);
  // A moved-from optional still has a value, so without this reset snapshot() would go on
  // reporting a package.
  downloaded_package_.reset();
  return package;
}

void UpdateState::clear_downloaded_update() {
  Lock lock(mu_);
  // Dropping the request as well makes a running download stale, so its late package is discarded
  // instead of stored.
  download_request_.reset();
  downloaded_.reset();
  downloaded_package_.reset();
}

UpdateState::Snapshot UpdateState::snapshot() const {
  Lock lock(mu_);
  // Copied under one lock, so the fields belong to the same moment. The package is reported as a
  // flag, not handed out.
  return {candidate_, pending_check_, install_request_, download_request_, downloaded_, downloaded_package_.has_value(),
          ready_};
}

}  // namespace kova::updater
