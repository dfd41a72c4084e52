/*
 * Checks the glob matcher on link patterns and on patterns with several stars.
 */
#include "src/framework/acl.h"

#include <gtest/gtest.h>

namespace kova::fw {
namespace {

TEST(Glob, StarMatchesAnyRun) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"https://*", "https://example.com/x", true},
      {"https://*", "https://", true},
      {"https://*", "http://example.com", false},
      {"mailto:*", "mailto:a@b", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"*", "", true},
      {"tel:*", "file:///etc/passwd", false},
  };
  for (const auto& [p, t, want] : cases) EXPECT_EQ(glob_match(p, t), want) << p << " " << t;
}

}  // namespace
}  // namespace kova::fw
