// JSON helpers: the value types, parsing with a nesting cap (so a hostile file
// cannot exhaust the stack), and the type words of error texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/lib/result.h"

namespace kova {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// A JSON value (to resolve a page's call with, for one), or the error text.
using JsonResult = Result<ordered_json>;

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

// The type words of error texts: a value's type as they name it ("null",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map").
std::string json_type_phrase(const json& value);
std::string json_type_phrase(const ordered_json& value);
// A text as the error texts quote it: in double quotes, with the quotation
// mark, the backslash and control characters escaped.
std::string debug_quoted(std::string_view text);
// "floating point `<v>`", a whole number keeping its ".0".
std::string float_phrase(double v);
// "invalid type: <found>, expected <expected>"
std::string invalid_type(std::string_view found, std::string_view expected);

}  // namespace kova
