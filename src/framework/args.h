#pragma once
// Readers for IPC command arguments: each returns the value or the surface's argument error text.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "src/lib/json_util.h"
#include "src/lib/result.h"

namespace kova::fw {

using kova::json;
using kova::ordered_json;
using kova::Result;

struct CallArgs {
  const std::string& command;
  const json& args;            // the argument object (may be null when absent)
  bool bytes_payload = false;  // the call carried raw bytes instead of an object
};

std::string invalid_args(const std::string& key, const std::string& command, const std::string& detail);

Result<std::string> read_string(const CallArgs& call, const std::string& key);
// Absent or null -> engaged outer optional holding an empty inner optional.
Result<std::optional<std::string>> read_opt_string(const CallArgs& call, const std::string& key);
Result<bool> read_bool(const CallArgs& call, const std::string& key);
Result<double> read_number(const CallArgs& call, const std::string& key);
// A record without fields named `record`: an object (members ignored) or an empty array.
Result<json> read_record(const CallArgs& call, const std::string& key, const std::string& record);
// A whole number in [0, 2^32); absent -> `fallback`.
Result<std::uint32_t> read_opt_u32(const CallArgs& call, const std::string& key, std::uint32_t fallback);
// An optional member of the object member `object` (absent -> none): a string or a boolean.
Result<std::optional<std::string>> read_opt_string_in(const CallArgs& call, const std::string& object,
                                                      const json& holder, const std::string& key);
Result<std::optional<bool>> read_opt_bool_in(const CallArgs& call, const std::string& object, const json& holder,
                                             const std::string& key);

// The raw member, present and of any type; the caller checks its shape.
Result<json> read_member(const CallArgs& call, const std::string& key);

}  // namespace kova::fw
