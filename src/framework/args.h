#pragma once
// Readers for IPC command arguments: each returns the value or the surface's argument error text.
#include <optional>
#include <string>
#include <variant>

#include "src/framework/json_util.h"

namespace kova::fw {

// A value or an error text.
template <typename T>
struct Expected {
  std::optional<T> value;
  std::string error;
  bool ok() const { return value.has_value(); }
  static Expected fail(std::string e) { return Expected{std::nullopt, std::move(e)}; }
  static Expected of(T v) { return Expected{std::move(v), {}}; }
};

struct CallArgs {
  const std::string& command;
  const json& args;          // the argument object (may be null when absent)
  bool bytes_payload = false;  // the call carried raw bytes instead of an object
};

std::string invalid_args(const std::string& key, const std::string& command, const std::string& detail);

Expected<std::string> read_string(const CallArgs& call, const std::string& key);
// Absent or null -> engaged outer optional holding an empty inner optional.
Expected<std::optional<std::string>> read_opt_string(const CallArgs& call, const std::string& key);
Expected<bool> read_bool(const CallArgs& call, const std::string& key);
Expected<double> read_number(const CallArgs& call, const std::string& key);
// Must be an object (members ignored) or an empty array.
Expected<json> read_config_object(const CallArgs& call, const std::string& key);
// The raw member, present and of any type; the caller checks its shape.
Expected<json> read_member(const CallArgs& call, const std::string& key);

}  // namespace kova::fw
