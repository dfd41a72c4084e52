/*
 * Runs own_origin_path and frame_may_show over tables of URIs, all against one fixed origin.
 * EXPECT_EQ lets the loop go on after a failed row, and the URI is printed to tell which row it
 * was.
 */
#include "src/framework/scopes.h"

#include <gtest/gtest.h>

namespace kova::fw {
namespace {

// Has no slash at the end, because own_origin_path judges the character that follows the origin.
const char* kOrigin = "kovabox://localhost";

TEST(OwnOriginPath, OnlyTheExactHostIsOurs) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  // The accepted rows come first, and each expects a path that starts with a slash. The refused
  // ones include hosts that only begin with ours, which a bare prefix test would let through.
  const Case cases[] = {
      {"kovabox://localhost/index.html", "/index.html"},
      {"kovabox://localhost/", "/"},
      {"kovabox://localhost", "/"},
      {"kovabox://localhost?x=1", "/?x=1"},
      {"kovabox://localhost#top", "/#top"},
      {"kovabox://localhost/assets/a.js?v=2", "/assets/a.js?v=2"},
      {"kovabox://localhostX/index.html", std::nullopt},
      {"kovabox://localhost.evil/index.html", std::nullopt},
      {"kovabox://localhost:99/index.html", std::nullopt},
      {"kovabox://localhost@evil/index.html", std::nullopt},
      {"kovabox://user@localhost/index.html", std::nullopt},
      {"kovabox://other/index.html", std::nullopt},
      {"kovabox:/localhost/index.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(own_origin_path(kOrigin, c.uri), c.path) << c.uri;
}

TEST(FrameMayShow, NeverOurSchemeNorLocalFiles) {
  struct Case {
    const char* uri;
    bool allowed;
  };
  // Upper-case rows check that the scheme is lower-cased before it is compared, and
  // "file:etc/passwd" that no slashes are needed for a refusal.
  const Case cases[] = {
      {"http://127.0.0.1:5173/", true},
      {"https://example.com/a", true},
      {"about:blank", true},
      {"data:text/html,x", true},
      {"kovabox://localhost/index.html", false},
      {"KOVABOX://localhost/index.html", false},
      {"kovabox://localhostX/", false},
      {"file:///etc/passwd", false},
      {"FILE:///etc/passwd", false},
      {"file:etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_may_show(kOrigin, c.uri), c.allowed) << c.uri;
}

}  // namespace
}  // namespace kova::fw
