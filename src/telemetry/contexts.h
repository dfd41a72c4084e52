// Operating-system, runtime and device contexts of crash reports.
#pragma once

#include <nlohmann/json.hpp>

namespace kova::telemetry {

// {"os": {...}, "runtime": {...}, "device": {...}}, read once per call.
nlohmann::json default_contexts();

}  // namespace kova::telemetry
