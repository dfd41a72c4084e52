#pragma once
// JSON parsing with a nesting limit, so hostile input cannot exhaust the stack.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kova::fw {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

inline constexpr int kMaxJsonDepth = 128;

// Parses `text`; on failure returns nullopt and sets `error` (when given).
std::optional<json> parse_json_limited(std::string_view text, std::string* error = nullptr,
                                       int max_depth = kMaxJsonDepth);

// JSON type name as used in argument errors ("a string", "a boolean", ...).
std::string json_type_phrase(const json& value);

}  // namespace kova::fw
