// The lexical half of the paired-sidecars text reader: white space, strings,
// numbers, nesting and separators, with complaints that say where reading
// stopped. The record reader on top of it reads keys one by one, so a
// duplicate key is seen (a generic JSON parser would keep one silently).
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kova::pairing {

struct TextComplaint {
  std::string message;
  std::size_t index;  // bytes consumed when the reader stopped
};

// Every failure throws a TextComplaint.
class JsonTextScanner {
 public:
  explicit JsonTextScanner(std::string_view text) : s_(text) {}

  // " at line {line} column {column}" for a complaint's index.
  std::string position(std::size_t index) const;

 protected:
  static constexpr int kEof = -1;

  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : kEof; }
  int ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    return peek();
  }
  [[noreturn]] void fail(std::string m) const { throw TextComplaint{std::move(m), i_}; }
  // At the character looked at but not yet taken.
  [[noreturn]] void peek_fail(std::string m) const { throw TextComplaint{std::move(m), std::min(i_ + 1, s_.size())}; }
  static bool is_digit(int c) { return c >= '0' && c <= '9'; }

  // Past an opening bracket and back out past its closing one.
  void enter();
  void leave();

  // After the opening quotation mark.
  std::string str();

  // Takes the value at the reader (a scalar; not a list or object) and names
  // its type for an invalid-type complaint.
  std::string found();
  [[noreturn]] void wrong_type(const char* expected);

  // Between the items of a list or an object: false at its end, else past
  // the comma (none before the first item) at the next item.
  bool list_has_next(bool& first);
  bool object_has_next(bool& first);
  std::string key();
  void colon();
  void skip_value();

  std::string text_field();
  std::optional<std::string> optional_text_field();

 private:
  void ident(const char* rest);
  unsigned hex4();
  // Takes a number and describes it for an invalid-type complaint.
  std::string number();
  bool has_next(bool& first, int close, const char* expected_separator, const char* eof_inside);

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace kova::pairing
