// The current thread's stack as a crash-report stack trace.
#pragma once

#include <nlohmann/json.hpp>

namespace kova {

// {"frames": [...]} with the outermost call first. Frames above the one that
// returns to `stop_at` (the client's own) are left out; with nullptr, or when
// no frame matches, only this function's frame is.
nlohmann::json current_stacktrace(const void* stop_at = nullptr);

}  // namespace kova
