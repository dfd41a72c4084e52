// The background check: 30 s after start, then four hours after the end of each check, the
// configured channel's manifest is read; a newer version becomes the candidate only while the
// updater is idle and holds no other check or candidate.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "src/lib/result.h"
#include "src/updater/update_state.h"

namespace kova::updater {

inline constexpr std::chrono::seconds kBackgroundFirstDelay{30};
inline constexpr std::chrono::seconds kBackgroundInterval{14400};

// GET <endpoint> with Accept: application/json and a 10 s limit, then the manifest rules. The
// candidate, or none when there is nothing for this program.
Result<std::optional<UpdateCandidate>> fetch_update_manifest(const std::string& channel, const UpdateCheckRecord& check,
                                                             const std::string& current_version);

// One cycle: fetch, then hand the outcome to the state; emits update:available when it counts.
void run_background_check(UpdateState& state, const UpdateEmit& emit, const std::string& channel,
                          const std::string& request_id, const std::string& current_version);

// The thread's body; never returns.
[[noreturn]] void background_update_loop(UpdateState& state, UpdateEmit emit, std::string current_version);

}  // namespace kova::updater
