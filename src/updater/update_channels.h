// Channels, sources, request ids and the manifest address of the updater.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/lib/result.h"

namespace kova::updater {

inline constexpr const char* kSourceManual = "manual";
inline constexpr const char* kSourceAboutAuto = "about-auto";
inline constexpr const char* kSourceInstallFresh = "install-fresh";
inline constexpr const char* kSourceBackground = "background";

// "stable", "beta" ("alpha" reads as beta) after trimming; else "invalid channel: <input>".
Result<std::string> normalize_update_channel(std::string_view channel);
// One of the four sources after trimming; else "invalid update source: <input>".
Result<std::string> normalize_update_source(std::string_view source);
// The trimmed text, or "<name> is required".
Result<std::string> require_non_empty(std::string_view name, std::string_view text);

// The next value of the process-wide request-id counter (the first is 1).
std::uint64_t next_update_request_number();
// "native-<source>-<unix ms>-<n>".
std::string make_native_request_id(std::string_view source);
// The trimmed given id, or a made one when none is given or it trims to nothing.
std::string make_request_id(const std::optional<std::string>& given, std::string_view source);

// <base of the configured network environment>/<channel>.json
std::string update_endpoint(std::string_view channel);
// The same for a given environment ("cn" or anything else).
std::string update_endpoint_for(std::string_view environment, std::string_view channel);

}  // namespace kova::updater
