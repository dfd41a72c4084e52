// The updater's shared record: what is being checked, downloaded, installed. Each operation
// decides under the one lock whether its request is still current; outcomes of superseded
// requests change nothing and emit nothing. Events go out after the lock is released.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "src/lib/result.h"
#include "src/updater/update_records.h"

namespace kova::updater {

using UpdateEmit = std::function<void(const std::string& event, const ojson& payload)>;

// Emits, a failing emitter changing nothing: the outcome stands whoever hears of it.
void emit_ignoring_errors(const UpdateEmit& emit, const std::string& event, const ojson& payload);

class UpdateState {
 public:
  // Checks
  void begin_update_check(const UpdateCheckRecord& check);
  bool finish_update_check_found(const UpdateCandidate& candidate);
  void finish_update_check_none(const UpdateCheckRecord& check);
  bool finish_update_check_error(const UpdateCheckRecord& check, const std::string& message);

  // Downloads
  // The refusal's text, or none when the download may start.
  Error begin_update_download(const UpdateActionRequest& request);
  void emit_download_progress(const UpdateEmit& emit, const UpdateActionRequest& request, std::uint64_t received,
                              std::optional<std::uint64_t> total);
  std::optional<ojson> finish_update_download(const UpdateActionRequest& request, DownloadedUpdatePackage package);
  void fail_update_download(const UpdateEmit& emit, const UpdateActionRequest& request, const std::string& message);
  void end_update_download_unavailable(const UpdateActionRequest& request, std::optional<UpdateCandidate> candidate);

  // Installs
  // The refusal's text, or none when the install may start.
  Error begin_update_install(const UpdateActionRequest& request);
  bool install_is_current(const UpdateActionRequest& request);
  void emit_install_progress(const UpdateEmit& emit, const UpdateActionRequest& request, std::uint64_t received,
                             std::optional<std::uint64_t> total);
  void emit_installing(const UpdateEmit& emit, const UpdateActionRequest& request);
  std::optional<ojson> finish_update_install(const UpdateActionRequest& request);
  void fail_update_install(const UpdateEmit& emit, const UpdateActionRequest& request, const std::string& message);
  void end_update_install_unavailable(const UpdateActionRequest& request, std::optional<UpdateCandidate> candidate);

  // The downloaded package
  std::optional<DownloadedUpdatePackage> take_downloaded_update(const std::string& channel, const std::string& version);
  void clear_downloaded_update();

  // For tests and diagnostics: a copy of the records.
  struct Snapshot {
    std::optional<UpdateCandidate> candidate;
    std::optional<UpdateCheckRecord> pending_check;
    std::optional<UpdateActionRequest> install_request, download_request, downloaded;
    bool has_package = false;
    std::optional<UpdateReady> ready;
  };
  Snapshot snapshot() const;

 private:
  // The download's or the install's request: both end the same ways.
  using Slot = std::optional<UpdateActionRequest> UpdateState::*;
  bool current(Slot slot, const UpdateActionRequest& r) const;
  void fail_action(Slot slot, const UpdateEmit& emit, const UpdateActionRequest& r, const std::string& message);
  void end_action_unavailable(Slot slot, const UpdateActionRequest& r, std::optional<UpdateCandidate> candidate);
  bool idle() const { return !ready_ && !install_request_ && !download_request_ && !downloaded_; }
  bool check_current(const UpdateCheckRecord& c) const;
  bool download_current(const UpdateActionRequest& r) const;
  bool install_current(const UpdateActionRequest& r) const;

  mutable std::mutex mu_;
  std::optional<DownloadedUpdatePackage> downloaded_package_;
  std::optional<UpdateCandidate> candidate_;
  std::optional<UpdateCheckRecord> pending_check_;
  std::optional<UpdateActionRequest> install_request_;
  std::optional<UpdateActionRequest> download_request_;
  std::optional<UpdateActionRequest> downloaded_;
  std::optional<UpdateReady> ready_;
};

}  // namespace kova::updater
