/*
 * Pins the accepted spellings, the error texts, the request-id format and the choice of endpoint.
 * The tables pair an input with its expected value, and a refusal must repeat the raw input in its
 * message. The endpoint test writes config.json into a temporary home, so the environment is read
 * from a real file.
 */
#include "src/updater/update_channels.h"

#include <gtest/gtest.h>

#include "src/lib/testing/test_support.h"

namespace kova::updater {
namespace {

TEST(UpdateChannelsTest, ChannelsAndSources) {
  struct Case {
    const char* in;
    std::optional<std::string> out;  // none: refused
  };
  const Case channels[] = {{"stable", "stable"},   {" beta ", "beta"}, {"alpha", "beta"},
                           {"Beta", std::nullopt}, {"", std::nullopt}, {"nightly", std::nullopt}};
  for (const auto& c : channels) {
    auto r = normalize_update_channel(c.in);
    if (c.out)
      EXPECT_EQ(r.value, *c.out) << c.in;
    else
      EXPECT_EQ(r.error, std::string("invalid channel: ") + c.in);
  }
  // "auto" is no short form of "about-auto", and " Manual" shows that trimming doesn't excuse the
  // wrong case.
  const Case sources[] = {
      {"manual", "manual"},         {" about-auto\n", "about-auto"}, {"install-fresh", "install-fresh"},
      {"background", "background"}, {"auto", std::nullopt},          {" Manual", std::nullopt}};
  for (const auto& c : sources) {
    auto r = normalize_update_source(c.in);
    if (c.out)
      EXPECT_EQ(r.value, *c.out) << c.in;
    else
      EXPECT_EQ(r.error, std::string("invalid update source: ") + c.in);
  }
  EXPECT_EQ(require_non_empty("expectedVersion", "  ").error, "expectedVersion is required");
  EXPECT_EQ(require_non_empty("expectedVersion", " 1.0.5 ").value, "1.0.5");
}

TEST(UpdateChannelsTest, RequestIdsShareOneCounter) {
  EXPECT_EQ(make_request_id(std::string("  page-id "), "manual"), "page-id");
  // Blank text counts as no id, so this takes a number from the counter; "page-id" above took
  // none.
  std::string a = make_request_id(std::string("   "), "manual");
  std::string b = make_request_id(std::nullopt, "background");
  std::string c = make_native_request_id("install-fresh");
  EXPECT_EQ(a.rfind("native-manual-", 0), 0u);
  EXPECT_EQ(b.rfind("native-background-", 0), 0u);
  // Reads after the last dash, as a source such as "install-fresh" holds dashes too.
  auto n = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
  // Only differences are compared, because other tests in the process may have moved the counter.
  EXPECT_EQ(n(b), n(a) + 1);
  EXPECT_EQ(n(c), n(b) + 1);
  // native-<source>-<ms>-<n>: the millisecond part is a plain number.
  std::string ms = a.substr(14, a.rfind('-') - 14);
  EXPECT_FALSE(ms.empty());
  EXPECT_EQ(ms.find_first_not_of("0123456789"), std::string::npos);
}

TEST(UpdateChannelsTest, EndpointFollowsTheNetworkEnvironment) {
  testing::TempHome home;
  // With no environment configured yet, global is the default.
  EXPECT_EQ(update_endpoint("stable"), update_endpoint_for("global", "stable"));
  testing::write_file(home.kova() / "config.json", R"({"networkEnvironment":"cn"})");
  EXPECT_EQ(update_endpoint("beta"), update_endpoint_for("cn", "beta"));
  EXPECT_NE(update_endpoint_for("cn", "beta"), update_endpoint_for("global", "beta"));
  EXPECT_TRUE(update_endpoint_for("cn", "beta").ends_with("/downloads/kovabox/update/beta.json"));
  // Upper-case "CN" isn't recognised and falls back to global.
  testing::write_file(home.kova() / "config.json", R"({"networkEnvironment":"CN"})");
  EXPECT_EQ(update_endpoint("stable"), update_endpoint_for("global", "stable"));
}

}  // namespace
}  // namespace kova::updater
