/*
 * Checks the nesting cap on both sides of its limit, the strictness of the plain reader, and the
 * ordered reader against nlohmann's own, which serves as the reference for values, key order and
 * error texts.
 */
#include "src/lib/json_util.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

// Depth 2 gives [[]], valid JSON nested exactly that deep.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonUtilTest, NestingCap) {
  nlohmann::json j;
  // parse_json returns the error text, so an empty optional, read as false, means success.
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

TEST(JsonUtilTest, OrderedReadingMatchesTheLibrarysOwn) {
  // Same values, key order and error texts as nlohmann's ordered reader, duplicates included
  // (the last value in the first key's place).
  for (const char* text :
       {R"({"z":1,"a":{"y":[1,2,{"b":null,"a":true}],"x":"s"},"m":-2.5})", R"({"a":1,"b":2,"a":3})",
        R"([{"k":{"k":{"k":1}}},[],{}])", R"("\u00e9")", "18446744073709551615", "-9223372036854775808", "1e400",
        R"({"a":1,"a":{"b":1},"a":[2]})", "{\"a\":", "[1,2", "{\"a\" 1}", "nul", "\"\\ud800\"", "{} []"}) {
    SCOPED_TRACE(text);
    nlohmann::ordered_json ours;
    auto err = parse_json(text, ours);
    std::string theirs_error;
    nlohmann::ordered_json theirs;
    try {
      theirs = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::ordered_json::exception& e) {
      theirs_error = e.what();
    }
    if (theirs_error.empty()) {
      ASSERT_FALSE(err) << *err;
      // dump writes members in their stored order, so equal texts mean equal key order as well.
      EXPECT_EQ(ours.dump(), theirs.dump());
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(*err, theirs_error);
    }
  }
}

TEST(JsonUtilTest, OrderedReadingOfManyKeysKeepsTheirOrder) {
  std::string text = "{";
  // Keys run down from 79999 to 0 while values run up, so a sorted order would show. Key "5" first
  // comes with the value 79994; its repeat after the loop must replace that value without adding
  // an 80001st member.
  for (int i = 0; i < 80000; ++i) text += (i ? ",\"" : "\"") + std::to_string(79999 - i) + "\":" + std::to_string(i);
  text += ",\"5\":\"again\"}";
  nlohmann::ordered_json j;
  ASSERT_FALSE(parse_json(text, j));
  ASSERT_EQ(j.size(), 80000u);
  EXPECT_EQ(j.begin().key(), "79999");
  EXPECT_EQ(j.get_ref<const nlohmann::ordered_json::object_t&>().back().first, "0");
  EXPECT_EQ(j["5"], "again");
}

}  // namespace
}  // namespace kova
