#include "src/voice/text_injection.h"

#include <cstdio>

namespace kova::voice {

namespace {

std::string code_point_text(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

}  // namespace

std::variant<std::vector<TypedUnit>, std::string> typing_plan(std::string_view s) {
  std::vector<TypedUnit> units;
  units.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t c;
    std::size_t len;
    if (b < 0x80) c = b, len = 1;
    else if ((b & 0xE0) == 0xC0) c = b & 0x1F, len = 2;
    else if ((b & 0xF0) == 0xE0) c = b & 0x0F, len = 3;
    else if ((b & 0xF8) == 0xF0) c = b & 0x07, len = 4;
    else return std::string("text is not valid UTF-8");
    if (i + len > s.size()) return std::string("text is not valid UTF-8");
    for (std::size_t k = 1; k < len; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) return std::string("text is not valid UTF-8");
      c = (c << 6) | (cb & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::string("text is not valid UTF-8");
    i += len;
    if (c == '\n') units.push_back({TypedUnit::Kind::Enter});
    else if (c == '\t') units.push_back({TypedUnit::Kind::Tab});
    else if (c == 0) return std::string("text contains a NUL character");
    else if ((c < 0x20 && c != '\r') || (c >= 0x7F && c < 0xA0))
      return "text contains the control character " + code_point_text(c);
    else units.push_back({TypedUnit::Kind::Char, c});
  }
  return units;
}

std::optional<std::string> inject_text(const std::string& text, Clipboard& clipboard, KeyboardTyper& typer) {
  if (auto err = clipboard.set_text(text)) return err;
  auto plan = typing_plan(text);
  if (auto* err = std::get_if<std::string>(&plan)) return *err;
  return typer.type(std::get<std::vector<TypedUnit>>(plan));
}

}  // namespace kova::voice
