// Reader of the paired-sidecars list: from its file's text (duplicate keys
// seen, positions reported) or from a parsed value (a page's argument).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "src/lib/json_util.h"
#include "src/pairing/paired_sidecars.h"

namespace kova::pairing {

namespace {

constexpr int kMaxNesting = static_cast<int>(kMaxJsonDepth);
constexpr const char* kRouteChoices = "`relay`, `tailscale`, `tunnel`";

// The order in which required keys are checked and written.
constexpr const char* kEntryKeys[] = {"id",
                                      "name",
                                      "routeType",
                                      "endpoint",
                                      "relayUrl",
                                      "sidecarDeviceId",
                                      "sidecarContentPubKey",
                                      "sessionKeyEstablishedAt",
                                      "pairedAt"};
constexpr bool kEntryRequired[] = {true, true, true, true, false, true, true, false, true};
constexpr int kEntryKeyCount = 9;

int entry_key_index(std::string_view key) {
  for (int k = 0; k < kEntryKeyCount; ++k)
    if (key == kEntryKeys[k]) return k;
  return -1;
}

std::optional<PairedSidecarRouteType> route_type_of(std::string_view s) {
  if (s == "relay") return PairedSidecarRouteType::Relay;
  if (s == "tailscale") return PairedSidecarRouteType::Tailscale;
  if (s == "tunnel") return PairedSidecarRouteType::Tunnel;
  return std::nullopt;
}

std::string unknown_variant(const std::string& value) {
  return "unknown variant `" + value + "`, expected one of " + kRouteChoices;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// ---------------------------------------------------------------------------
// Reader of JSON text. It reads the records directly, so a duplicate key is
// seen (a generic JSON parser would keep one silently), and it reports where
// it stopped.

struct Complaint {
  std::string message;
  std::size_t index;  // bytes consumed when the reader stopped
};

class TextReader {
 public:
  explicit TextReader(std::string_view text) : s_(text) {}

  PairedSidecarsFile read_document() {
    PairedSidecarsFile file = read_file();
    if (ws() != kEof) peek_fail("trailing characters");
    return file;
  }

  std::string position(std::size_t index) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t k = 0; k < index && k < s_.size(); ++k)
      if (s_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    return " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
  }

 private:
  static constexpr int kEof = -1;

  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : kEof; }
  int ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    return peek();
  }
  [[noreturn]] void fail(std::string m) const { throw Complaint{std::move(m), i_}; }
  // At the character looked at but not yet taken.
  [[noreturn]] void peek_fail(std::string m) const { throw Complaint{std::move(m), std::min(i_ + 1, s_.size())}; }
  static bool is_digit(int c) { return c >= '0' && c <= '9'; }

  void enter() {
    if (++depth_ > kMaxNesting) peek_fail("recursion limit exceeded");
    ++i_;
  }
  void leave() {
    --depth_;
    ++i_;  // the closing bracket
  }

  void ident(const char* rest) {
    for (const char* p = rest; *p; ++p) {
      if (i_ >= s_.size()) fail("EOF while parsing a value");
      if (s_[i_++] != *p) fail("expected ident");
    }
  }

  unsigned hex4() {
    if (i_ + 4 > s_.size()) {
      i_ = s_.size();
      fail("EOF while parsing a string");
    }
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) fail("invalid escape");
      v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
  }

  // After the opening quotation mark.
  std::string str() {
    std::string out;
    while (true) {
      if (i_ >= s_.size()) fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return out;
      if (c < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (i_ >= s_.size()) fail("EOF while parsing a string");
      char e = s_[i_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ + 2 > s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') fail("lone leading surrogate in hex escape");
            i_ += 2;
            unsigned low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default: fail("invalid escape");
      }
    }
  }

  // Takes a number and describes it for an invalid-type complaint.
  std::string number() {
    const std::size_t start = i_;
    bool negative = false;
    if (peek() == '-') {
      ++i_;
      negative = true;
    }
    if (i_ >= s_.size()) fail("EOF while parsing a value");
    if (s_[i_] == '0') {
      ++i_;
      if (is_digit(peek())) peek_fail("invalid number");
    } else if (is_digit(peek())) {
      while (is_digit(peek())) ++i_;
    } else {
      ++i_;
      fail("invalid number");
    }
    bool is_float = false;
    if (peek() == '.') {
      ++i_;
      is_float = true;
      if (!is_digit(peek())) peek() == kEof ? peek_fail("EOF while parsing a value") : peek_fail("invalid number");
      while (is_digit(peek())) ++i_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      is_float = true;
      if (peek() == '+' || peek() == '-') ++i_;
      if (i_ >= s_.size()) fail("EOF while parsing a value");
      if (!is_digit(peek())) {
        ++i_;
        fail("invalid number");
      }
      while (is_digit(peek())) ++i_;
    }
    std::string text(s_.substr(start, i_ - start));
    if (!is_float) {
      if (negative) {
        long long v;
        auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec == std::errc() && v != 0) return "integer `" + std::to_string(v) + "`";
      } else {
        unsigned long long v;
        auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec == std::errc()) return "integer `" + std::to_string(v) + "`";
      }
    }
    double d = std::strtod(text.c_str(), nullptr);
    if (std::isinf(d)) fail("number out of range");
    return float_phrase(d);
  }

  // Takes the value at the reader (a scalar; not a list or object) and names
  // its type for an invalid-type complaint.
  std::string found() {
    switch (ws()) {
      case 'n':
        ++i_;
        ident("ull");
        return "null";
      case 't':
        ++i_;
        ident("rue");
        return "boolean `true`";
      case 'f':
        ++i_;
        ident("alse");
        return "boolean `false`";
      case '"': ++i_; return "string " + debug_quoted(str());
      case '[': return "sequence";
      case '{': return "map";
      case kEof: peek_fail("EOF while parsing a value");
      default:
        if (peek() == '-' || is_digit(peek())) return number();
        peek_fail("expected value");
    }
  }

  [[noreturn]] void wrong_type(const char* expected) {
    std::string what = found();
    fail(invalid_type(what, expected));
  }

  // Between the items of a list or an object that ends at `close`: false at its end, else past the
  // comma (none before the first item) at the next item.
  bool has_next(bool& first, int close, const char* expected_separator, const char* eof_inside) {
    int c = ws();
    if (c == close) return false;
    if (c == ',' && !first) {
      ++i_;
      c = ws();
    } else if (c != kEof) {
      if (!first) peek_fail(expected_separator);
      first = false;
    } else {
      peek_fail(eof_inside);
    }
    if (c == close) peek_fail("trailing comma");
    if (c == kEof) peek_fail("EOF while parsing a value");
    return true;
  }

  bool list_has_next(bool& first) { return has_next(first, ']', "expected `,` or `]`", "EOF while parsing a list"); }

  bool object_has_next(bool& first) {
    if (!has_next(first, '}', "expected `,` or `}`", "EOF while parsing an object")) return false;
    if (peek() != '"') peek_fail("key must be a string");
    return true;
  }

  std::string key() {
    ++i_;
    return str();
  }

  void colon() {
    int c = ws();
    if (c == ':') {
      ++i_;
      return;
    }
    if (c == kEof) peek_fail("EOF while parsing an object");
    peek_fail("expected `:`");
  }

  void skip_value() {
    int c = ws();
    if (c == '[') {
      enter();
      bool first = true;
      while (list_has_next(first)) skip_value();
      leave();
    } else if (c == '{') {
      enter();
      bool first = true;
      while (object_has_next(first)) {
        key();
        colon();
        skip_value();
      }
      leave();
    } else {
      found();
    }
  }

  std::string text_field() {
    if (ws() != '"') wrong_type("a string");
    ++i_;
    return str();
  }

  std::optional<std::string> optional_text_field() {
    if (ws() == 'n') {
      ++i_;
      ident("ull");
      return std::nullopt;
    }
    return text_field();
  }

  PairedSidecarRouteType route_type_field() {
    if (ws() != '"') wrong_type("a string");
    ++i_;
    std::string value = str();
    auto type = route_type_of(value);
    if (!type) fail(unknown_variant(value));
    return *type;
  }

  PairedSidecar read_entry() {
    if (ws() != '{') wrong_type("struct PairedSidecar");
    enter();
    PairedSidecar e;
    bool seen[kEntryKeyCount] = {};
    bool first = true;
    while (object_has_next(first)) {
      std::string k = key();
      int index = entry_key_index(k);
      if (index >= 0 && seen[index]) fail("duplicate field `" + k + "`");
      colon();
      if (index >= 0) seen[index] = true;
      switch (index) {
        case 0: e.id = text_field(); break;
        case 1: e.name = text_field(); break;
        case 2: e.route_type = route_type_field(); break;
        case 3: e.endpoint = text_field(); break;
        case 4: e.relay_url = optional_text_field(); break;
        case 5: e.sidecar_device_id = text_field(); break;
        case 6: e.sidecar_content_pub_key = text_field(); break;
        case 7: e.session_key_established_at = optional_text_field(); break;
        case 8: e.paired_at = text_field(); break;
        default: skip_value();
      }
    }
    leave();
    for (int k = 0; k < kEntryKeyCount; ++k)
      if (kEntryRequired[k] && !seen[k]) fail(std::string("missing field `") + kEntryKeys[k] + "`");
    return e;
  }

  std::vector<PairedSidecar> read_list() {
    if (ws() != '[') wrong_type("a sequence");
    enter();
    std::vector<PairedSidecar> out;
    bool first = true;
    while (list_has_next(first)) out.push_back(read_entry());
    leave();
    return out;
  }

  PairedSidecarsFile read_file() {
    if (ws() != '{') wrong_type("struct PairedSidecarsFile");
    enter();
    PairedSidecarsFile file;
    bool has_active = false, has_sidecars = false;
    bool first = true;
    while (object_has_next(first)) {
      std::string k = key();
      if (k == "activeId") {
        if (has_active) fail("duplicate field `activeId`");
        has_active = true;
        colon();
        file.active_id = optional_text_field();
      } else if (k == "sidecars") {
        if (has_sidecars) fail("duplicate field `sidecars`");
        has_sidecars = true;
        colon();
        file.sidecars = read_list();
      } else {
        colon();
        skip_value();
      }
    }
    leave();
    if (!has_sidecars) fail("missing field `sidecars`");
    return file;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_ = 0;
};

// ---------------------------------------------------------------------------
// Reader of a parsed value (no duplicate keys, no positions).

struct ValueComplaint {
  std::string message;
};

template <class Json>
std::string text_of(const Json& v) {
  if (!v.is_string()) throw ValueComplaint{invalid_type(json_type_phrase(v), "a string")};
  return v.template get<std::string>();
}

template <class Json>
std::optional<std::string> optional_text_of(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return text_of(v);
}

template <class Json>
PairedSidecar entry_of(const Json& v) {
  if (!v.is_object()) throw ValueComplaint{invalid_type(json_type_phrase(v), "struct PairedSidecar")};
  PairedSidecar e;
  bool seen[kEntryKeyCount] = {};
  for (auto it = v.begin(); it != v.end(); ++it) {
    int index = entry_key_index(it.key());
    if (index >= 0) seen[index] = true;
    const Json& f = it.value();
    switch (index) {
      case 0: e.id = text_of(f); break;
      case 1: e.name = text_of(f); break;
      case 2: {
        std::string s = text_of(f);
        auto type = route_type_of(s);
        if (!type) throw ValueComplaint{unknown_variant(s)};
        e.route_type = *type;
        break;
      }
      case 3: e.endpoint = text_of(f); break;
      case 4: e.relay_url = optional_text_of(f); break;
      case 5: e.sidecar_device_id = text_of(f); break;
      case 6: e.sidecar_content_pub_key = text_of(f); break;
      case 7: e.session_key_established_at = optional_text_of(f); break;
      case 8: e.paired_at = text_of(f); break;
      default: break;
    }
  }
  for (int k = 0; k < kEntryKeyCount; ++k)
    if (kEntryRequired[k] && !seen[k]) throw ValueComplaint{std::string("missing field `") + kEntryKeys[k] + "`"};
  return e;
}

template <class Json>
Result<PairedSidecarsFile> file_of(const Json& v) {
  try {
    if (!v.is_object()) throw ValueComplaint{invalid_type(json_type_phrase(v), "struct PairedSidecarsFile")};
    PairedSidecarsFile file;
    bool has_sidecars = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "activeId") {
        file.active_id = optional_text_of(it.value());
      } else if (it.key() == "sidecars") {
        has_sidecars = true;
        const Json& list = it.value();
        if (!list.is_array()) throw ValueComplaint{invalid_type(json_type_phrase(list), "a sequence")};
        for (const auto& item : list) file.sidecars.push_back(entry_of(item));
      }
    }
    if (!has_sidecars) throw ValueComplaint{"missing field `sidecars`"};
    return Result<PairedSidecarsFile>::success(std::move(file));
  } catch (const ValueComplaint& c) {
    return Result<PairedSidecarsFile>::failure(c.message);
  }
}

}  // namespace

Result<PairedSidecarsFile> parse_paired_sidecars_text(std::string_view text) {
  TextReader reader(text);
  try {
    return Result<PairedSidecarsFile>::success(reader.read_document());
  } catch (const Complaint& c) {
    return Result<PairedSidecarsFile>::failure(c.message + reader.position(c.index));
  }
}

Result<PairedSidecarsFile> paired_sidecars_from_json(const nlohmann::json& value) { return file_of(value); }
Result<PairedSidecarsFile> paired_sidecars_from_json(const nlohmann::ordered_json& value) { return file_of(value); }

}  // namespace kova::pairing
