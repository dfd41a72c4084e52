/*
 * Exercises version ranking through is_newer_version, as an update check would use it, and through
 * compare_semver directly. Tables of texts cover prefixes, white space, malformed input and the
 * full order including build metadata.
 */
#include "src/updater/semver.h"

#include <gtest/gtest.h>

namespace kova::updater {
namespace {

TEST(SemverTest, NewerThanRunningVersion) {
  struct Case {
    const char* manifest;
    bool newer;
  };
  // clang-format off
  const Case cases[] = {
      {"1.0.5", true},         {"v1.0.5", true},          {"vv1.0.5", true},       {"  v1.0.5\t", true},
      {"1.0.4", false},        {"v1.0.4", false},         {"1.0.4-beta.1", false}, {"1.0.4+2", true},
      {"1.0.3", false},        {"1.0.10", true},          {"2.0.0-alpha", true},   {"0.9.99", false},
      {"1.1.0-rc.1", true},    {"\xE2\x80\x83" "1.0.5", true},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Against 1.0.4, "1.0.4+2" is newer because some build metadata ranks above none, while
    // "1.0.4-beta.1" is older as a pre-release. The last case starts with a UTF-8 em space.
    auto r = is_newer_version(c.manifest, "1.0.4");
    ASSERT_TRUE(r.ok()) << c.manifest << ": " << r.error;
    EXPECT_EQ(*r.value, c.newer) << c.manifest;
  }
  // Text order would put "10" before "9"; numbers must compare by value.
  EXPECT_EQ(is_newer_version("1.0.10", "1.0.9").value, true);
}

TEST(SemverTest, InvalidVersionsNameTheTextAsGiven) {
  for (const char* bad : {"1.0", "01.0.5", "V1.0.5", "1.0.5-", "1.0.5-01", "1.0.5+", "1.0.5-a..b", "", "1.0.x",
                          "18446744073709551616.0.0", "1.0.5+bad_char"}) {
    auto r = is_newer_version(bad, "1.0.4");
    ASSERT_FALSE(r.ok()) << bad;
    // rfind from position 0 is a prefix test: the quoted input is fixed, the reason after it is
    // left open.
    EXPECT_EQ(r.error.rfind(std::string("manifest version '") + bad + "' is invalid: ", 0), 0u) << r.error;
  }
  // The manifest version is valid here, so the failure has to come from the current one.
  auto cur = is_newer_version("1.0.5", "x");
  ASSERT_FALSE(cur.ok());
  EXPECT_EQ(cur.error.rfind("current version 'x' is invalid: ", 0), 0u);
}

// Each version ranks strictly below the next.
TEST(SemverTest, OrderWithPreReleaseAndBuildMetadata) {
  // clang-format off
  const char* ordered[] = {
      "1.0.0-1",          "1.0.0-2",       "1.0.0-10",          "1.0.0-alpha",     "1.0.0-alpha.1",
      "1.0.0-alpha.beta", "1.0.0-beta",    "1.0.0-beta.2",      "1.0.0-beta.11",   "1.0.0-rc.1",
      "1.0.0",            "1.0.0+1",       "1.0.0+01",          "1.0.0+2",         "1.0.0+10",
      "1.0.0+10.a",       "1.0.0+a",       "1.0.0+b",           "1.0.1",           "1.2.0",
      "1.10.0",           "2.0.0",         "18446744073709551615.0.0",
  };
  // clang-format on
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_semver(ordered[i]);
    ASSERT_TRUE(a) << ordered[i] << ": " << a.error;
    auto b = parse_semver(ordered[i + 1]);
    ASSERT_TRUE(b) << ordered[i + 1] << ": " << b.error;
    // Neighbours are compared in both directions and each left one with itself, so a comparison
    // that is not antisymmetric fails too. Keep the table in strictly ascending order when adding
    // versions.
    EXPECT_LT(compare_semver(*a.value, *b.value), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(compare_semver(*b.value, *a.value), 0) << ordered[i + 1] << " > " << ordered[i];
    EXPECT_EQ(compare_semver(*a.value, *a.value), 0) << ordered[i];
  }
}

}  // namespace
}  // namespace kova::updater
