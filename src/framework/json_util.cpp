#include "src/framework/json_util.h"

namespace kova::fw {

std::optional<json> parse_json_limited(std::string_view text, std::string* error, int max_depth) {
  int depth = 0;
  bool too_deep = false;
  json::parser_callback_t cb = [&](int d, json::parse_event_t ev, json&) {
    if (ev == json::parse_event_t::object_start || ev == json::parse_event_t::array_start) {
      if (++depth > max_depth) too_deep = true;
    } else if (ev == json::parse_event_t::object_end || ev == json::parse_event_t::array_end) {
      --depth;
    }
    return !too_deep;
  };
  try {
    json value = json::parse(text.begin(), text.end(), cb, true, false);
    if (too_deep) {
      if (error) *error = "nesting deeper than " + std::to_string(max_depth) + " levels";
      return std::nullopt;
    }
    return value;
  } catch (const json::exception& e) {
    if (error) *error = too_deep ? "nesting deeper than " + std::to_string(max_depth) + " levels" : e.what();
    return std::nullopt;
  }
}

std::string json_type_phrase(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "a sequence";
    case json::value_t::object: return "a map";
    default: return "a value";
  }
}

}  // namespace kova::fw
