/*
 * Builds update candidates from check results and gives records their JSON shape for events and
 * command results. A candidate joins the identity of a check with the version, notes and date that
 * were found, and the response shapes embed it under `update`. The functions keep no state of
 * their own; ProgressCounter alone carries a sum from call to call. Since ojson keeps insertion
 * order, the order of the assignments is the order of the keys in the output, and the tests
 * compare that output as text.
 */
#include "src/updater/update_records.h"

#include <algorithm>
#include <limits>

namespace kova::updater {

namespace {
// An absent text is written as null, so the key is present either way.
ojson text_or_null(const std::optional<std::string>& s) { return s ? ojson(*s) : ojson(nullptr); }
}  // namespace

// Filled by position, so the order here must follow the members of UpdateCandidate: the notes land
// in `body`.
UpdateCandidate build_update_candidate(const UpdateHandle& update, const UpdateCheckRecord& check) {
  return {check.request_id, check.source, check.channel, check.checked_at, update.version, update.notes, update.date};
}

UpdateCandidate build_manifest_candidate(const ManifestEntry& manifest, const UpdateCheckRecord& check) {
  return {check.request_id, check.source,   check.channel,    check.checked_at,
          manifest.version, manifest.notes, manifest.pub_date};
}

ojson candidate_json(const UpdateCandidate& c) {
  ojson j = ojson::object();
  j["requestId"] = c.request_id;
  j["source"] = c.source;
  j["channel"] = c.channel;
  j["checkedAt"] = c.checked_at;
  j["version"] = c.version;
  j["body"] = text_or_null(c.body);
  j["date"] = text_or_null(c.date);
  return j;
}

ojson optional_candidate_json(const std::optional<UpdateCandidate>& c) {
  return c ? candidate_json(*c) : ojson(nullptr);
}

ojson check_response_json(const UpdateCheckRecord& check, const std::optional<UpdateCandidate>& update) {
  ojson j = ojson::object();
  j["requestId"] = check.request_id;
  j["source"] = check.source;
  j["channel"] = check.channel;
  j["checkedAt"] = check.checked_at;
  j["update"] = optional_candidate_json(update);
  return j;
}

// The caller picks the name under which the id appears. `expectedVersion` is the version asked
// for, while `update` may hold a candidate with another one.
ojson action_response_json(const char* id_key, const std::string& status, const UpdateActionRequest& r,
                           const std::optional<UpdateCandidate>& update) {
  ojson j = ojson::object();
  j["status"] = status;
  j[id_key] = r.id;
  j["channel"] = r.channel;
  j["expectedVersion"] = r.version;
  j["update"] = optional_candidate_json(update);
  return j;
}

ojson check_error_json(const std::string& message, const UpdateCheckRecord& check) {
  ojson j = ojson::object();
  j["message"] = message;
  j["channel"] = check.channel;
  j["requestId"] = check.request_id;
  j["source"] = check.source;
  return j;
}

// UpdateState's fail_action uses this for downloads as well as installs, so a failed download's id
// also goes out as `installRequestId`.
ojson action_error_json(const std::string& message, const UpdateActionRequest& r) {
  ojson j = ojson::object();
  j["message"] = message;
  j["channel"] = r.channel;
  j["installRequestId"] = r.id;
  j["version"] = r.version;
  return j;
}

ojson progress_json(const char* id_key, const UpdateActionRequest& r, std::uint64_t received,
                    std::optional<std::uint64_t> total) {
  ojson j = ojson::object();
  j[id_key] = r.id;
  j["channel"] = r.channel;
  j["version"] = r.version;
  j["received"] = received;
  j["total"] = total ? ojson(*total) : ojson(nullptr);
  return j;
}

ojson downloaded_json(const UpdateActionRequest& r, const std::string& downloaded_at) {
  ojson j = ojson::object();
  j["downloadRequestId"] = r.id;
  j["channel"] = r.channel;
  j["version"] = r.version;
  j["downloadedAt"] = downloaded_at;
  return j;
}

ojson installing_json(const UpdateActionRequest& r) {
  ojson j = ojson::object();
  j["installRequestId"] = r.id;
  j["channel"] = r.channel;
  j["version"] = r.version;
  return j;
}

ojson ready_json(const UpdateReady& r) {
  ojson j = ojson::object();
  j["installRequestId"] = r.install_request_id;
  j["channel"] = r.channel;
  j["version"] = r.version;
  j["readyAt"] = r.ready_at;
  return j;
}

ProgressCounter::Figure ProgressCounter::add(std::uint64_t chunk, std::optional<std::uint64_t> content_length) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Compares with the room left, because the sum itself could wrap: with kMax - 1 received, a
  // chunk of 5 exceeds the room of 1 and the count stays at kMax.
  received = chunk > kMax - received ? kMax : received + chunk;
  std::optional<std::uint64_t> total;
  if (content_length && *content_length != 0) total = content_length;
  // Just the returned figure is capped. With 30 received and a total of 25 it says 25, while the
  // member keeps 30.
  return {total ? std::min(received, *total) : received, total};
}

}  // namespace kova::updater
