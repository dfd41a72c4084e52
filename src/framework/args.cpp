/*
 * Turns members of an IPC argument object into typed C++ values, or into an error text that names
 * the key and the command. Top-level readers go through one lookup, member(), which settles bytes
 * payloads and absent keys; the reader then tests the JSON type and copies the value out.
 * read_opt_in skips that lookup, because its caller already holds the nested object. Strings are
 * not parsed, so "5" is refused where a number is wanted.
 */
#include "src/framework/args.h"

namespace kova::fw {

std::string invalid_args(const std::string& key, const std::string& command, const std::string& detail) {
  return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

namespace {

// The member (null when an optional one is absent), or an error when it is missing or the payload is bytes.
Result<const json*> member(const CallArgs& c, const std::string& key, bool optional = false) {
  using R = Result<const json*>;
  // Tested before the lookup, so a bytes payload fails even for an optional key instead of passing
  // as absent.
  if (c.bytes_payload)
    return R::failure(invalid_args(
        key, c.command,
        "command " + c.command + " expected a value for key " + key + " but the IPC call used a bytes payload"));
  // The arguments may be null; anything but an object counts as having no members.
  if (c.args.is_object()) {
    auto it = c.args.find(key);
    // The pointer leads into c.args, so it is good only while that object lives unchanged.
    if (it != c.args.end()) return R::success(&*it);
  }
  if (!optional)
    return R::failure(invalid_args(key, c.command, "command " + c.command + " missing required key " + key));
  // A null pointer means the key is absent. A key present with JSON null gives a non-null pointer
  // instead, and each reader decides what that means.
  return R::success(nullptr);
}

std::string mismatch(const CallArgs& c, const std::string& key, const json& v, std::string_view expected) {
  return invalid_args(key, c.command, invalid_type(json_type_phrase(v), expected));
}

}  // namespace

Result<std::string> read_string(const CallArgs& c, const std::string& key) {
  auto found = member(c, key);
  if (!found) return Result<std::string>::failure(found.error);
  // Without the optional flag, member() succeeds only with a non-null pointer, so v needs no test;
  // a JSON null still fails the type check below.
  const json* v = *found.value;
  if (!v->is_string()) return Result<std::string>::failure(mismatch(c, key, *v, "a string"));
  return Result<std::string>::success(v->get<std::string>());
}

Result<std::optional<std::string>> read_opt_string(const CallArgs& c, const std::string& key) {
  using R = Result<std::optional<std::string>>;
  auto found = member(c, key, true);
  if (!found) return R::failure(found.error);
  const json* v = *found.value;
  // The pointer test has to come first, since v is null for an absent key.
  if (!v || v->is_null()) return R::success(std::nullopt);
  if (!v->is_string()) return R::failure(mismatch(c, key, *v, "a string"));
  return R::success(v->get<std::string>());
}

Result<bool> read_bool(const CallArgs& c, const std::string& key) {
  auto found = member(c, key);
  if (!found) return Result<bool>::failure(found.error);
  const json* v = *found.value;
  if (!v->is_boolean()) return Result<bool>::failure(mismatch(c, key, *v, "a boolean"));
  return Result<bool>::success(v->get<bool>());
}

Result<double> read_number(const CallArgs& c, const std::string& key) {
  auto found = member(c, key);
  if (!found) return Result<double>::failure(found.error);
  const json* v = *found.value;
  // is_number covers integers as well as floating-point values, so 3 is read as 3.0.
  if (!v->is_number()) return Result<double>::failure(mismatch(c, key, *v, "f64"));
  return Result<double>::success(v->get<double>());
}

Result<json> read_record(const CallArgs& c, const std::string& key, const std::string& record) {
  auto found = member(c, key);
  if (!found) return Result<json>::failure(found.error);
  const json* v = *found.value;
  if (v->is_object() || (v->is_array() && v->empty())) return Result<json>::success(*v);
  // Only non-empty arrays get here: [1, 2] reports "invalid length 2", while null, strings and
  // numbers get the type error below.
  if (v->is_array())
    return Result<json>::failure(invalid_args(
        key, c.command,
        "invalid length " + std::to_string(v->size()) + ", expected struct " + record + " with 0 elements"));
  return Result<json>::failure(mismatch(c, key, *v, "struct " + record));
}

Result<std::uint32_t> read_opt_u32(const CallArgs& c, const std::string& key, std::uint32_t fallback) {
  using R = Result<std::uint32_t>;
  auto found = member(c, key, true);
  if (!found) return R::failure(found.error);
  const json* v = *found.value;
  // Only an absent key takes the fallback. An explicit JSON null is no integer and ends in the
  // mismatch below, unlike in read_opt_string.
  if (!v) return R::success(fallback);
  if (v->is_number_integer()) {
    // Each stored form is compared in its own 64-bit type, so nothing wraps before the range test.
    // 4294967295 fits; 4294967296 and -1 do not and give "invalid value", whereas 1.5 is no
    // integer and gives the type error.
    bool fits = v->is_number_unsigned() ? v->get<std::uint64_t>() <= UINT32_MAX
                                        : v->get<std::int64_t>() >= 0 && v->get<std::int64_t>() <= INT64_C(0xFFFFFFFF);
    if (fits) return R::success(static_cast<std::uint32_t>(v->get<std::uint64_t>()));
    return R::failure(invalid_args(key, c.command, "invalid value: " + json_type_phrase(*v) + ", expected u32"));
  }
  return R::failure(mismatch(c, key, *v, "u32"));
}

namespace {

// A member of an argument object; a wrong type names the argument that holds it.
template <class T>
Result<std::optional<T>> read_opt_in(const CallArgs& c, const std::string& object, const json& holder,
                                     const std::string& key, bool (json::*is)() const noexcept, const char* expected) {
  using R = Result<std::optional<T>>;
  // A holder that is not an object counts as lacking the member; its wrong type is not reported
  // here.
  if (!holder.is_object()) return R::success(std::nullopt);
  auto it = holder.find(key);
  if (it == holder.end() || it->is_null()) return R::success(std::nullopt);
  // The predicate passed in has to match T, because get<T> below relies on it.
  if (!((*it).*is)())
    return R::failure(invalid_args(
        object, c.command, "invalid type: " + json_type_phrase(*it) + ", expected " + expected + " for `" + key + "`"));
  return R::success(it->get<T>());
}

}  // namespace

Result<std::optional<std::string>> read_opt_string_in(const CallArgs& c, const std::string& object, const json& holder,
                                                      const std::string& key) {
  return read_opt_in<std::string>(c, object, holder, key, &json::is_string, "a string");
}

Result<std::optional<bool>> read_opt_bool_in(const CallArgs& c, const std::string& object, const json& holder,
                                             const std::string& key) {
  return read_opt_in<bool>(c, object, holder, key, &json::is_boolean, "a boolean");
}

Result<json> read_member(const CallArgs& c, const std::string& key) {
  auto found = member(c, key);
  if (!found) return Result<json>::failure(found.error);
  const json* v = *found.value;
  // The value is copied, and a JSON null counts as present.
  return Result<json>::success(*v);
}

}  // namespace kova::fw
