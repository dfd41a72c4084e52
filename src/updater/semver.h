// Semantic versions (2.0.0 syntax) with an order that also ranks build metadata.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/lib/result.h"

namespace kova::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build-metadata identifiers
};

// Parses MAJOR.MINOR.PATCH[-pre][+build]; the error says why it is not one.
Result<SemVer> parse_semver(std::string_view text);

// <0, 0, >0. Pre-release by the standard's precedence; then build metadata: none below any,
// numeric identifiers by value (leading zeros ignored, the longer text above at equal value).
int compare_semver(const SemVer& a, const SemVer& b);

// Trims Unicode white space and drops every leading lower-case "v" before parsing.
Result<SemVer> parse_version_text(std::string_view text);

// True when `manifest_version` ranks strictly above `current`; the error when either is no version.
Result<bool> is_newer_version(std::string_view manifest_version, std::string_view current);

}  // namespace kova::updater
