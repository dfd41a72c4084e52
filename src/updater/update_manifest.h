// The update manifest a server offers per channel:
// {"version", "notes"?, "pub_date"?, "platforms"?: {"<platform>": {"url", "signature"}}}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/lib/result.h"
#include "src/updater/update_records.h"

namespace kova::updater {

inline constexpr const char* kUpdatePlatformKey = "linux-x86_64";

struct UpdateManifest {
  ManifestEntry entry;
  nlohmann::json platforms = nlohmann::json::object();
};

// Strict reading: one object, white space only after it, no repeated known key, each known key
// of its type (`notes` and `pub_date` may be null, `platforms` may not). Other keys are ignored.
Result<UpdateManifest> parse_update_manifest(std::string_view text);

// True when the platforms object names this program's platform.
bool manifest_supports_platform(const nlohmann::json& platforms);

// The package of this platform: its url and signature texts, or why there is none.
struct PlatformPackage {
  std::string url, signature;
};
Result<PlatformPackage> manifest_platform_package(const nlohmann::json& platforms);

}  // namespace kova::updater
