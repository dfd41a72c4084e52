#include "src/voice/text_injection.h"

#include <gtest/gtest.h>

namespace kova::voice {
namespace {

using K = TypedUnit::Kind;

TEST(TypingPlan, Units) {
  struct Case {
    std::string text;
    std::vector<TypedUnit> units;
  };
  const Case cases[] = {
      {"ab", {{K::Char, 'a'}, {K::Char, 'b'}}},
      {"a\nb", {{K::Char, 'a'}, {K::Enter}, {K::Char, 'b'}}},
      {"\t", {{K::Tab}}},
      {"\r\n", {{K::Char, '\r'}, {K::Enter}}},
      {"你好", {{K::Char, U'你'}, {K::Char, U'好'}}},
      {"\xF0\x9F\x98\x80", {{K::Char, 0x1F600}}},  // one unit beyond the basic plane
      {"é ", {{K::Char, 0xE9}, {K::Char, ' '}}},
  };
  for (const auto& c : cases) {
    auto r = typing_plan(c.text);
    ASSERT_TRUE(std::holds_alternative<std::vector<TypedUnit>>(r)) << c.text;
    EXPECT_EQ(std::get<std::vector<TypedUnit>>(r), c.units) << c.text;
  }
}

TEST(TypingPlan, Refusals) {
  const std::pair<std::string, const char*> cases[] = {
      {std::string("a\0b", 3), "text contains a NUL character"},
      {"a\x1b[2J", "text contains the control character U+001B"},
      {"\x08", "text contains the control character U+0008"},
      {"\x7f", "text contains the control character U+007F"},
      {"\xC2\x85", "text contains the control character U+0085"},
      {"\xC3", "text is not valid UTF-8"},
      {"\xC0\x80", "text is not valid UTF-8"},
      {"\xED\xA0\x80", "text is not valid UTF-8"},
      {"\xFF", "text is not valid UTF-8"},
  };
  for (const auto& [text, error] : cases) {
    auto r = typing_plan(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << error;
    EXPECT_EQ(std::get<std::string>(r), error);
  }
}

struct FakeClipboard : Clipboard {
  std::optional<std::string> error;
  std::string text;
  std::optional<std::string> set_text(const std::string& t) override {
    if (error) return error;
    text = t;
    return std::nullopt;
  }
};
struct FakeTyper : KeyboardTyper {
  std::optional<std::string> error;
  std::vector<TypedUnit> typed;
  std::optional<std::string> type(const std::vector<TypedUnit>& u) override {
    if (error) return error;
    typed = u;
    return std::nullopt;
  }
};

TEST(InjectText, ClipboardFirstAndKeptOnFailure) {
  FakeClipboard cb;
  FakeTyper typer;
  EXPECT_EQ(inject_text("hi", cb, typer), std::nullopt);
  EXPECT_EQ(cb.text, "hi");
  EXPECT_EQ(typer.typed.size(), 2u);

  FakeTyper refusing;
  EXPECT_EQ(inject_text(std::string("x\0", 2), cb, refusing), "text contains a NUL character");
  EXPECT_EQ(cb.text, std::string("x\0", 2));
  EXPECT_TRUE(refusing.typed.empty());

  refusing.error = "no display";
  EXPECT_EQ(inject_text("kept", cb, refusing), "no display");
  EXPECT_EQ(cb.text, "kept");

  FakeClipboard broken;
  broken.error = "clipboard unavailable";
  FakeTyper unused;
  EXPECT_EQ(inject_text("x", broken, unused), "clipboard unavailable");
  EXPECT_TRUE(unused.typed.empty());
}

}  // namespace
}  // namespace kova::voice
