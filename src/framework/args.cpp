#include "src/framework/args.h"

namespace kova::fw {

std::string invalid_args(const std::string& key, const std::string& command, const std::string& detail) {
  return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

namespace {

// The member, or an error when it is missing or the payload is bytes.
const json* member(const CallArgs& c, const std::string& key, std::string& error, bool optional = false) {
  if (c.bytes_payload) {
    error = invalid_args(key, c.command,
                         "command " + c.command + " expected a value for key " + key +
                             " but the IPC call used a bytes payload");
    return nullptr;
  }
  if (c.args.is_object()) {
    auto it = c.args.find(key);
    if (it != c.args.end()) return &*it;
  }
  if (!optional)
    error = invalid_args(key, c.command, "command " + c.command + " missing required key " + key);
  return nullptr;
}

std::string mismatch(const CallArgs& c, const std::string& key, const json& v, const char* expected) {
  return invalid_args(key, c.command, "invalid type: " + json_type_phrase(v) + ", expected " + expected);
}

}  // namespace

Expected<std::string> read_string(const CallArgs& c, const std::string& key) {
  std::string err;
  const json* v = member(c, key, err);
  if (!v) return Expected<std::string>::fail(err);
  if (!v->is_string()) return Expected<std::string>::fail(mismatch(c, key, *v, "a string"));
  return Expected<std::string>::of(v->get<std::string>());
}

Expected<std::optional<std::string>> read_opt_string(const CallArgs& c, const std::string& key) {
  using R = Expected<std::optional<std::string>>;
  std::string err;
  const json* v = member(c, key, err, true);
  if (!v) {
    if (!err.empty()) return R::fail(err);
    return R::of(std::nullopt);
  }
  if (v->is_null()) return R::of(std::nullopt);
  if (!v->is_string()) return R::fail(mismatch(c, key, *v, "a string"));
  return R::of(v->get<std::string>());
}

Expected<bool> read_bool(const CallArgs& c, const std::string& key) {
  std::string err;
  const json* v = member(c, key, err);
  if (!v) return Expected<bool>::fail(err);
  if (!v->is_boolean()) return Expected<bool>::fail(mismatch(c, key, *v, "a boolean"));
  return Expected<bool>::of(v->get<bool>());
}

Expected<double> read_number(const CallArgs& c, const std::string& key) {
  std::string err;
  const json* v = member(c, key, err);
  if (!v) return Expected<double>::fail(err);
  if (!v->is_number()) return Expected<double>::fail(mismatch(c, key, *v, "f64"));
  return Expected<double>::of(v->get<double>());
}

Expected<json> read_config_object(const CallArgs& c, const std::string& key) {
  std::string err;
  const json* v = member(c, key, err);
  if (!v) return Expected<json>::fail(err);
  if (v->is_object() || (v->is_array() && v->empty())) return Expected<json>::of(*v);
  if (v->is_array())
    return Expected<json>::fail(invalid_args(key, c.command, "invalid length " + std::to_string(v->size()) +
                                                                 ", expected struct DesktopConfig with 0 elements"));
  return Expected<json>::fail(mismatch(c, key, *v, "struct DesktopConfig"));
}

Expected<json> read_member(const CallArgs& c, const std::string& key) {
  std::string err;
  const json* v = member(c, key, err);
  if (!v) return Expected<json>::fail(err);
  return Expected<json>::of(*v);
}

}  // namespace kova::fw
