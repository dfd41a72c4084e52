/*
 * Words a JSON value's type for argument errors. Scalars show their value too, so 5 gives "integer
 * `5`", while arrays and objects are only named, which keeps the error short.
 */
#include "src/framework/json_util.h"

namespace kova::fw {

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
