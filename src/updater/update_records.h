// The updater's records, the candidate and the JSON shapes of its events and command results.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kova::updater {

using ojson = nlohmann::ordered_json;

struct UpdateCheckRecord {
  std::string request_id, source, channel, checked_at;
};

struct UpdateActionRequest {
  std::string id, channel, version;
  std::optional<std::string> candidate_request_id, candidate_checked_at;
};

struct UpdateCandidate {
  std::string request_id, source, channel, checked_at, version;
  std::optional<std::string> body, date;
};

// What the package updater's check returned: enough to build a candidate and fetch the package.
struct UpdateHandle {
  std::string version;  // the manifest's text, as written
  std::optional<std::string> notes;
  std::optional<std::string> date;  // printed publication date
  std::string url;                  // the package of this platform
  std::string signature;            // base64 of the minisign signature file
};

struct DownloadedUpdatePackage {
  UpdateHandle update;
  std::shared_ptr<const std::vector<unsigned char>> bytes;  // verified
};

struct UpdateReady {
  std::string install_request_id, channel, version, ready_at;
};

// The manifest's fields the updater reads.
struct ManifestEntry {
  std::string version;
  std::optional<std::string> notes, pub_date;
};

UpdateCandidate build_update_candidate(const UpdateHandle& update, const UpdateCheckRecord& check);
UpdateCandidate build_manifest_candidate(const ManifestEntry& manifest, const UpdateCheckRecord& check);

ojson candidate_json(const UpdateCandidate& c);
ojson optional_candidate_json(const std::optional<UpdateCandidate>& c);
ojson check_response_json(const UpdateCheckRecord& check, const std::optional<UpdateCandidate>& update);
ojson action_response_json(const char* id_key, const std::string& status, const UpdateActionRequest& r,
                           const std::optional<UpdateCandidate>& update);
ojson check_error_json(const std::string& message, const UpdateCheckRecord& check);
ojson action_error_json(const std::string& message, const UpdateActionRequest& r);
ojson progress_json(const char* id_key, const UpdateActionRequest& r, std::uint64_t received,
                    std::optional<std::uint64_t> total);
ojson downloaded_json(const UpdateActionRequest& r, const std::string& downloaded_at);
ojson installing_json(const UpdateActionRequest& r);
ojson ready_json(const UpdateReady& r);

// Running count of a transfer: saturating sum; total only when known and not 0; the reported
// figure never exceeds the total.
struct ProgressCounter {
  std::uint64_t received = 0;
  struct Figure {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
  };
  Figure add(std::uint64_t chunk, std::optional<std::uint64_t> content_length);
};

}  // namespace kova::updater
