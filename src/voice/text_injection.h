#pragma once
// Typing a transcript into the focused application: the clipboard first, then synthetic keys.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kova::voice {

struct TypedUnit {
  enum class Kind { Enter, Tab, Char } kind = Kind::Char;
  char32_t ch = 0;
  bool operator==(const TypedUnit&) const = default;
};

// Line feed is Enter, tab is Tab, every other character one unit. Refused: invalid UTF-8, NUL and
// the other control characters (they would act as keys in the receiving application).
std::variant<std::vector<TypedUnit>, std::string> typing_plan(std::string_view utf8);

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::optional<std::string> set_text(const std::string& text) = 0;  // error text
};

class KeyboardTyper {
 public:
  virtual ~KeyboardTyper() = default;
  virtual std::optional<std::string> type(const std::vector<TypedUnit>& units) = 0;  // error text
};

// The text stays on the clipboard also when typing is refused or fails.
std::optional<std::string> inject_text(const std::string& text, Clipboard& clipboard, KeyboardTyper& typer);

}  // namespace kova::voice
