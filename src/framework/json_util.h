#pragma once
// JSON types of the framework, and the type phrases of argument errors.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kova::fw {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// JSON type name as used in argument errors ("a string", "a boolean", ...).
std::string json_type_phrase(const json& value);

}  // namespace kova::fw
