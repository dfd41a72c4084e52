// Helpers shared by the supervisor and the watchdog.
#pragma once

#include <memory>
#include <string>

#include "src/sidecar/sidecar_supervisor.h"

namespace kova::sidecar::detail {

void log_line(const SidecarHost& host, const std::string& line);
const Clock& clock_of(const SidecarHost& host);
void emit_sidecar_error(const SidecarHost& host, const std::string& kind, bool fatal,
                        std::optional<std::int32_t> exit_code);

enum class StoreMode { Normal, LeavingPause };

// Records a freshly started child and its start instant, unless a stop came
// while it was starting (shutting_down, or paused for a Normal start): then
// the new tree is stopped instead and false is returned.
bool store_started_child(const SidecarHost& host, std::unique_ptr<ChildProcess> child, StoreMode mode);

}  // namespace kova::sidecar::detail
