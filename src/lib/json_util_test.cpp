#include "src/lib/json_util.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonUtilTest, NestingCap) {
  nlohmann::json j;
  EXPECT_FALSE(parse_json(nested(128), j));
  auto err = parse_json(nested(129), j);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "nesting deeper than 128 levels");
  // Brackets inside strings do not count.
  EXPECT_FALSE(parse_json("{\"a\":\"" + std::string(500, '[') + "\\\"\"}", j));
  // A very deep document is refused without recursion trouble.
  EXPECT_TRUE(parse_json(std::string(1000000, '['), j));
}

TEST(JsonUtilTest, StrictDocument) {
  nlohmann::json j;
  EXPECT_FALSE(parse_json(" {\"a\": 1}\r\n\t ", j));
  EXPECT_EQ(j["a"], 1);
  for (const char* bad : {"", "{} {}", "{}x", "\xEF\xBB\xBF{}", "{/*c*/}", "{\"a\":1,}"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(parse_json(bad, j));
  }
}

}  // namespace
}  // namespace kova
