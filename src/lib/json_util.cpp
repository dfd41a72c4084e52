/*
 * Parses JSON into nlohmann's two value types and words the messages for values of the wrong type.
 * Both parse_json overloads first run check_text on the raw bytes, so too deep a document is
 * refused before a value is built. Plain json then goes through nlohmann's parse, with exceptions
 * turned into text, while ordered_json is built by OrderedBuilder from the parser's SAX events.
 */
#include "src/lib/json_util.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kova {

// Counts open brackets in a loop without recursion, so the check itself needs no more stack for
// deeper text. With max_depth 2, "[[" passes and "[[[" returns true at the third bracket.
bool json_nesting_exceeds(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // An escape skips the character after it as well, so an escaped quote does not end the
      // string. A backslash at the very end just moves i past the size.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > max_depth) return true;
        break;
      case ']':
      case '}':
        // Without the test a stray closing bracket would wrap the unsigned count: after "]]" the
        // next "[" would look far too deep.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

std::string json_depth_error(std::size_t max_depth) {
  return "nesting deeper than " + std::to_string(max_depth) + " levels";
}

namespace {

// Builds an ordered_json in one pass. nlohmann's own reader looks every key up
// by a linear search of its object, so an object of n keys costs n^2; an index
// per open object keeps it linear. Duplicate keys behave as there: the last
// value, in the first key's place.
class OrderedBuilder {
 public:
  using object_t = ordered_json::object_t;
  using array_t = ordered_json::array_t;

  explicit OrderedBuilder(ordered_json& root) : root_(root) {}

  // put returns the address of the stored value, never null, so these handlers tell the parser to
  // go on; parse_error is what stops it.
  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool v) { return put(v) != nullptr; }
  bool number_integer(ordered_json::number_integer_t v) { return put(v) != nullptr; }
  bool number_unsigned(ordered_json::number_unsigned_t v) { return put(v) != nullptr; }
  bool number_float(ordered_json::number_float_t v, const std::string&) { return put(v) != nullptr; }
  bool string(std::string& v) { return put(std::move(v)) != nullptr; }
  bool binary(ordered_json::binary_t& v) { return put(ordered_json::binary(std::move(v))) != nullptr; }
  bool start_object(std::size_t) { return open(ordered_json::object()); }
  bool key(std::string& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(ordered_json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Open {
    ordered_json* value;
    // Maps a key to its position in the object's storage, which stays right when that vector
    // reallocates, as a pointer would not.
    std::unordered_map<std::string, std::size_t> index;  // objects only
    std::string key;
  };

  template <class V>
  ordered_json* put(V&& v) {
    if (stack_.empty()) {
      root_ = ordered_json(std::forward<V>(v));
      return &root_;
    }
    Open& top = stack_.back();
    if (top.value->is_array()) {
      auto& arr = top.value->get_ref<array_t&>();
      arr.emplace_back(std::forward<V>(v));
      return &arr.back();
    }
    auto& obj = top.value->get_ref<object_t&>();
    // A new key is given the position the next append will take, so this must come before the
    // member is added. For {"a":1,"b":2,"a":3} the second "a" finds position 0 and overwrites the
    // 1 there.
    auto [at, fresh] = top.index.try_emplace(top.key, obj.size());
    if (!fresh) {
      // The object type's own operator[] takes a key and searches for it, so the vector beneath is
      // named to reach the position directly.
      auto& slot = obj.object_t::Container::operator[](at->second).second;
      slot = ordered_json(std::forward<V>(v));
      return &slot;
    }
    // The vector's emplace_back avoids the search of the object's own emplace. top.key can be
    // moved from because the index holds its own copy and the next member sets a new key.
    obj.object_t::Container::emplace_back(std::move(top.key), ordered_json(std::forward<V>(v)));
    return &obj.back().second;
  }
  bool open(ordered_json empty) {
    // The parent does not grow while this child is open, so the pointer holds.
    stack_.push_back(Open{put(std::move(empty)), {}, {}});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  ordered_json& root_;
  std::vector<Open> stack_;
  std::string error_;
};

std::optional<std::string> check_text(std::string_view text, std::size_t max_depth) {
  // nlohmann silently skips a byte-order mark; the files we read must not have one.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
    return std::string("byte-order mark at line 1, column 1");
  if (json_nesting_exceeds(text, max_depth)) return json_depth_error(max_depth);
  return std::nullopt;
}

template <class Json>
std::optional<std::string> parse_impl(std::string_view text, Json& out, std::size_t max_depth) {
  if (auto bad = check_text(text, max_depth)) return bad;
  try {
    out = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const typename Json::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parse_json(std::string_view text, nlohmann::json& out, std::size_t max_depth) {
  return parse_impl(text, out, max_depth);
}

std::optional<std::string> parse_json(std::string_view text, nlohmann::ordered_json& out, std::size_t max_depth) {
  if (auto bad = check_text(text, max_depth)) return bad;
  // Built aside, so out keeps its former value when parsing fails.
  ordered_json built;
  OrderedBuilder builder(built);
  if (!ordered_json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                               /*strict=*/true, /*ignore_comments=*/false))
    return builder.error();
  out = std::move(built);
  return std::nullopt;
}

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  // Read as unsigned char so that UTF-8 bytes from 0x80 up are copied as they are; as negative
  // values they would pass for control characters.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

std::string float_phrase(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // to_chars gives the shortest text that reads back as the same double, so 5.0 arrives as "5" and
  // gets its ".0" here. Searching for n and i keeps "inf" and "nan" as they are.
  if (s.find_first_of(".eEni") == std::string::npos) s += ".0";
  return "floating point `" + s + "`";
}

namespace {

template <class Json>
std::string type_phrase(const Json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return v.template get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.template get<std::uint64_t>()) + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.template get<std::int64_t>()) + "`";
    case json::value_t::number_float: return float_phrase(v.template get<double>());
    case json::value_t::string: return "string " + debug_quoted(v.template get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    default: return "map";
  }
}

}  // namespace

std::string json_type_phrase(const json& v) { return type_phrase(v); }
std::string json_type_phrase(const ordered_json& v) { return type_phrase(v); }

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

}  // namespace kova
