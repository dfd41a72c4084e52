// JSON parsing with a nesting cap, so a hostile file cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kova {

inline constexpr std::size_t kMaxJsonDepth = 128;

// True when arrays/objects in `text` nest deeper than `max_depth` (strings
// are skipped; the text need not be valid JSON).
bool json_nesting_exceeds(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Parses one JSON document (only whitespace may follow). Returns the error
// text on failure: the JSON reader's message, or a nesting message.
// A leading byte-order mark is an error.
std::optional<std::string> parse_json(std::string_view text, nlohmann::json& out,
                                      std::size_t max_depth = kMaxJsonDepth);
std::optional<std::string> parse_json(std::string_view text, nlohmann::ordered_json& out,
                                      std::size_t max_depth = kMaxJsonDepth);

// Message used when the nesting cap is hit.
std::string json_depth_error(std::size_t max_depth = kMaxJsonDepth);

}  // namespace kova
