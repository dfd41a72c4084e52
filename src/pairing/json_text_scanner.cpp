/*
 * Reads JSON from a text in one forward pass, with each method starting at i_ and leaving it after
 * what it took. Callers walk a list with list_has_next, and an object with object_has_next, key,
 * colon and then a reader for the value; skip_value does the same for values nobody needs. enter
 * and leave surround each nested level and count its depth. The code relies on fail and peek_fail
 * not returning, so no method has a path that carries on after an error.
 */
#include "src/pairing/json_text_scanner.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "src/lib/json_util.h"

namespace kova::pairing {

namespace {

constexpr int kMaxNesting = static_cast<int>(kMaxJsonDepth);

// Splits the code point into groups of six bits behind a lead byte that tells the length: 0x20AC
// becomes E2 82 AC. str() passes no surrogates and nothing above 0x10FFFF, so four bytes are
// enough.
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

}  // namespace

std::string JsonTextScanner::position(std::size_t index) const {
  std::size_t line = 1, line_start = 0;
  for (std::size_t k = 0; k < index && k < s_.size(); ++k)
    if (s_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  return " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
}

void JsonTextScanner::enter() {
  // The limit also bounds the recursion of skip_value, so deeply nested text ends in an error and
  // not in a stack overflow.
  if (++depth_ > kMaxNesting) peek_fail("recursion limit exceeded");
  ++i_;
}
void JsonTextScanner::leave() {
  // Expects i_ on the closing bracket, where has_next leaves it.
  --depth_;
  ++i_;  // the closing bracket
}

// Matches the remainder of a word whose first letter is already taken. What follows the word is
// not looked at: in "nullx" the x is left for the next read.
void JsonTextScanner::ident(const char* rest) {
  for (const char* p = rest; *p; ++p) {
    if (i_ >= s_.size()) fail("EOF while parsing a value");
    if (s_[i_++] != *p) fail("expected ident");
  }
}

unsigned JsonTextScanner::hex4() {
  if (i_ + 4 > s_.size()) {
    // Moves to the end so that the error is placed where the text stops, not at the start of the
    // escape.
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
    // The digits "00e9" build up as 0, 0, 14 and 14 * 16 + 9 = 233.
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v;
}

// After the opening quotation mark.
std::string JsonTextScanner::str() {
  std::string out;
  while (true) {
    if (i_ >= s_.size()) fail("EOF while parsing a string");
    // Where char is signed, bytes from 0x80 up would be negative and be refused as control
    // characters below. As unsigned they pass and are copied unchanged.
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
        // The second half of a surrogate pair cannot come first.
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i_ + 2 > s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') fail("lone leading surrogate in hex escape");
          i_ += 2;
          unsigned low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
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
std::string JsonTextScanner::number() {
  const std::size_t start = i_;
  bool negative = false;
  if (peek() == '-') {
    ++i_;
    negative = true;
  }
  if (i_ >= s_.size()) fail("EOF while parsing a value");
  if (s_[i_] == '0') {
    ++i_;
    // JSON allows no leading zeros, so 012 is refused while 0 and 0.5 pass.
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
    // At least one digit must follow the point; text that ends there gets a different message from
    // "1.x".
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
  // strtod needs terminated text, hence the copy.
  std::string text(s_.substr(start, i_ - start));
  // Integers that fit 64 bits are named exactly. Larger ones, such as 18446744073709551616, fall
  // through and are described as floats, and so does -0, whose sign an integer would lose.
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
  // Catches values such as 1e999; one too small for a double is accepted as zero or nearly so.
  if (std::isinf(d)) fail("number out of range");
  return float_phrase(d);
}

// Takes the value at the reader (a scalar; not a list or object) and names
// its type for an invalid-type complaint.
std::string JsonTextScanner::found() {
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
    // The bracket is left unread, as the type's name is enough for the complaint.
    case '[': return "sequence";
    case '{': return "map";
    case kEof: peek_fail("EOF while parsing a value");
    default:
      if (peek() == '-' || is_digit(peek())) return number();
      peek_fail("expected value");
  }
}

void JsonTextScanner::wrong_type(const char* expected) {
  // Reading the value first means that a malformed one is reported as a syntax error, not as a
  // wrong type.
  std::string what = found();
  fail(invalid_type(what, expected));
}

// Between the items of a list or an object that ends at `close`: false at its end, else past the
// comma (none before the first item) at the next item.
bool JsonTextScanner::has_next(bool& first, int close, const char* expected_separator, const char* eof_inside) {
  // For [1,2] the first call clears first and stops at 1, the second takes the comma and stops at
  // 2, and the third sees the bracket and returns false, leaving it for leave().
  int c = ws();
  if (c == close) return false;
  // A comma before the first item is not taken here; it stays in place and the reader of the item
  // refuses it.
  if (c == ',' && !first) {
    ++i_;
    c = ws();
  } else if (c != kEof) {
    if (!first) peek_fail(expected_separator);
    first = false;
  } else {
    peek_fail(eof_inside);
  }
  // The closing bracket can only turn up here after a comma, as in [1,].
  if (c == close) peek_fail("trailing comma");
  if (c == kEof) peek_fail("EOF while parsing a value");
  return true;
}

bool JsonTextScanner::list_has_next(bool& first) {
  return has_next(first, ']', "expected `,` or `]`", "EOF while parsing a list");
}

bool JsonTextScanner::object_has_next(bool& first) {
  if (!has_next(first, '}', "expected `,` or `}`", "EOF while parsing an object")) return false;
  // Leaves i_ on the quotation mark, which key() steps over without checking.
  if (peek() != '"') peek_fail("key must be a string");
  return true;
}

std::string JsonTextScanner::key() {
  ++i_;
  return str();
}

void JsonTextScanner::colon() {
  int c = ws();
  if (c == ':') {
    ++i_;
    return;
  }
  if (c == kEof) peek_fail("EOF while parsing an object");
  peek_fail("expected `:`");
}

void JsonTextScanner::skip_value() {
  // Skipped values are still checked in full, so a syntax error inside one is reported.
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
      // The name is read and dropped, so repeated names pass unnoticed.
      key();
      colon();
      skip_value();
    }
    leave();
  } else {
    found();
  }
}

std::string JsonTextScanner::text_field() {
  if (ws() != '"') wrong_type("a string");
  ++i_;
  return str();
}

std::optional<std::string> JsonTextScanner::optional_text_field() {
  // Only null gives nullopt; an empty string stays a string, and other types fail in text_field().
  if (ws() == 'n') {
    ++i_;
    ident("ull");
    return std::nullopt;
  }
  return text_field();
}

}  // namespace kova::pairing
