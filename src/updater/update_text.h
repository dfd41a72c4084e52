// Small text rules of the updater: Unicode trimming and its time texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova::updater {

// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_unicode_space(std::string_view text);

// Milliseconds since 1970 on the system clock; 0 before 1970.
std::uint64_t unix_millis(std::chrono::system_clock::time_point t = std::chrono::system_clock::now());

// 2025-06-01T12:00:00.000Z for a count of milliseconds since 1970.
std::string iso8601_from_millis(std::uint64_t ms);
std::string now_iso8601();

// An RFC 3339 date-time ("2025-06-01T12:00:00Z", "...+02:00", fractions allowed) printed as the
// candidate's date: "2025-06-01 12:00:00.0 +00:00:00" (the offset kept). None when it does not parse.
std::optional<std::string> format_publication_date(std::string_view rfc3339);

}  // namespace kova::updater
