// The current thread's stack as a crash-report stack trace.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kova::telemetry {

// {"frames": [...]} with the outermost call first. Frames above the one that
// returns to `stop_at` (the client's own) are left out; with nullptr, or when
// no frame matches, only this function's frame is.
nlohmann::json current_stacktrace(const void* stop_at = nullptr);

// A C++ symbol or type name as written in source; `name` itself when it is not a mangled one.
std::string demangle(const char* name);

}  // namespace kova::telemetry
