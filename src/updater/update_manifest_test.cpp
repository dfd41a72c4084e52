/*
 * Checks which manifest texts are accepted, what the refusals say, and how the package for this
 * platform is found. The first test runs a table through parse_update_manifest and then looks at
 * the parsed fields of one more text. The second builds `platforms` objects directly, so it does
 * not depend on the parser.
 */
#include "src/updater/update_manifest.h"

#include <gtest/gtest.h>

namespace kova::updater {
namespace {

// The pairs in the table mark the borders: a repeated `x` passes while a repeated `version` fails,
// and null passes for `notes` but not for `platforms`.
TEST(UpdateManifestTest, ReadingTable) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    // Compared as a part of the message, so the wording around it may change.
    const char* error_part = "";
  };
  const std::vector<Case> cases = {
      {"minimal", R"({"version":"1.0.5"})", true},
      {"full", R"({"version":"1.0.5","notes":"n","pub_date":"2025-06-01T12:00:00Z","platforms":{"linux-x86_64":{}}})",
       true},
      {"nulls", R"({"version":"1.0.5","notes":null,"pub_date":null})", true},
      {"extra key ignored", R"({"version":"1.0.5","mandatory":true})", true},
      {"trailing white space", "{\"version\":\"1.0.5\"}\n\t ", true},
      {"repeated extra key", R"({"version":"1.0.5","x":1,"x":2})", true},
      {"version twice", R"({"version":"1.0.5","version":"1.0.6"})", false, "duplicate field `version`"},
      {"platforms twice", R"({"version":"1.0.5","platforms":{},"platforms":{}})", false, "duplicate field `platforms`"},
      {"missing version", R"({"notes":"n"})", false, "missing field `version`"},
      {"version a number", R"({"version":105})", false, "`version`"},
      {"notes a number", R"({"version":"1.0.5","notes":1})", false, "`notes`"},
      {"pub_date an object", R"({"version":"1.0.5","pub_date":{}})", false, "`pub_date`"},
      {"platforms null", R"({"version":"1.0.5","platforms":null})", false, "`platforms`"},
      {"platforms an array", R"({"version":"1.0.5","platforms":[]})", false, "`platforms`"},
      {"an array", R"(["1.0.5"])", false, "expected an object"},
      {"trailing data", R"({"version":"1.0.5"} {})", false, ""},
      {"not JSON", "<html>", false, ""},
      {"empty", "", false, ""},
      {"deep nesting", R"({"version":"1.0.5","x":)" + std::string(200, '[') + std::string(200, ']') + "}", false, ""},
  };
  for (const auto& c : cases) {
    auto r = parse_update_manifest(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.name << ": " << r.error;
    if (!c.ok) {
      EXPECT_FALSE(r.error.empty()) << c.name;
      EXPECT_NE(r.error.find(c.error_part), std::string::npos) << c.name << ": " << r.error;
    }
  }
  // The leading blank shows that the version is neither trimmed nor normalised.
  auto m = parse_update_manifest(R"({"version":" v1.0.5","notes":null})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m.value->entry.version, " v1.0.5");  // as written
  EXPECT_FALSE(m.value->entry.notes);
  EXPECT_FALSE(m.value->entry.pub_date);
}

TEST(UpdateManifestTest, Platforms) {
  using nlohmann::json;
  // Presence of the key decides, even with a null value.
  EXPECT_TRUE(manifest_supports_platform(json{{"linux-x86_64", nullptr}}));
  EXPECT_FALSE(manifest_supports_platform(json::object()));
  // Keys are compared exactly, so a capital letter makes another platform.
  EXPECT_FALSE(manifest_supports_platform(json{{"windows-x86_64", {}}, {"Linux-x86_64", {}}}));
  auto p = manifest_platform_package(json{{"linux-x86_64", {{"url", "https://h/p"}, {"signature", "s"}}}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p.value->url, "https://h/p");
  // A url without a signature is refused, not returned half filled.
  EXPECT_FALSE(manifest_platform_package(json{{"linux-x86_64", {{"url", "https://h/p"}}}}));
  auto none = manifest_platform_package(json{{"darwin-aarch64", {}}});
  EXPECT_FALSE(none);
  // The message has to name the platform that was looked for.
  EXPECT_NE(none.error.find("linux-x86_64"), std::string::npos);
}

}  // namespace
}  // namespace kova::updater
