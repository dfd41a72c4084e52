#include "src/lib/json_util.h"

namespace kova {

bool json_nesting_exceeds(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

std::string json_depth_error(std::size_t max_depth) {
  return "nesting deeper than " + std::to_string(max_depth) + " levels";
}

namespace {

template <class Json>
std::optional<std::string> parse_impl(std::string_view text, Json& out, std::size_t max_depth) {
  // nlohmann silently skips a byte-order mark; the files we read must not have one.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
    return std::string("byte-order mark at line 1, column 1");
  if (json_nesting_exceeds(text, max_depth)) return json_depth_error(max_depth);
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

std::optional<std::string> parse_json(std::string_view text, nlohmann::ordered_json& out,
                                      std::size_t max_depth) {
  return parse_impl(text, out, max_depth);
}

}  // namespace kova
