/*
 * Pins the built-in configuration and the access rules, and compares them with the files the pages
 * use. The grant table is checked by its size, by sample commands and against the pages' own
 * command list. The opener and shell rules are run through the framework's matchers, and both must
 * follow the one list of outside links. The last test covers how a deep link is picked out of the
 * command line. Two tests read files from the source tree, so that tree must be present when they
 * run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "src/context/app_config.h"
#include "src/context/capabilities.h"
#include "src/framework/scopes.h"
#include "src/lib/json_util.h"

namespace kova::context {
namespace {

TEST(Config, MainWindowAndPluginSettings) {
  auto w = main_window_options();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Kovabox");
  EXPECT_EQ(w.width, 960);
  EXPECT_EQ(w.height, 700);
  EXPECT_EQ(w.min_width, 600);
  EXPECT_EQ(w.min_height, 400);
  // main_window_options sets center alone of these; the other flags, here and on the next line,
  // hold the defaults of WindowOptions.
  EXPECT_TRUE(w.center && w.visible && w.resizable && w.decorations);
  EXPECT_FALSE(w.always_on_top || w.skip_taskbar || w.transparent);
  auto s = plugin_settings();
  // dump() writes compact JSON, so this compares the nesting as well as the values.
  EXPECT_EQ(s["deep-link"].dump(), R"({"desktop":{"schemes":["kova-pair"]}})");
  EXPECT_EQ(s["shell"].dump(), R"({"open":true})");
  EXPECT_EQ(s["updater"]["endpoints"][0].get<std::string>().substr(0, 8), "https://");
  // Checks the joined length of the literals that make up the key, not its content.
  EXPECT_EQ(s["updater"]["pubkey"].get<std::string>().size(), 152u);
  std::string ep = s["updater"]["endpoints"][0];
  // The start and the end of the endpoint are fixed but not the host, so a build with another host
  // passes if it keeps https and this path.
  EXPECT_TRUE(ep.ends_with("/downloads/kovabox/update/stable.json")) << ep;
}

// The plugin commands the pages call (their list beside the application's commands) must all be
// granted, or each call would be refused by the access check.
TEST(Capabilities, GrantsEveryPluginCommandThePagesCall) {
  // KOVA_SOURCE_DIR is a string literal that the compiler joins with the path.
  std::ifstream in(KOVA_SOURCE_DIR "/ui/src/shell/commandNames.json");
  ASSERT_TRUE(in) << "ui/src/shell/commandNames.json";
  const auto listed = json::parse(in).at("plugins").get<std::vector<std::string>>();
  // With an empty list the loop below would pass without checking anything.
  EXPECT_FALSE(listed.empty());
  const auto& granted = granted_plugin_commands();
  for (const auto& name : listed) EXPECT_NE(std::find(granted.begin(), granted.end(), name), granted.end()) << name;
}

// Checks the table from both sides: granted commands pass for both windows, and commands left out
// are refused with the exact text.
TEST(Capabilities, GrantTable) {
  const auto& names = granted_plugin_commands();
  EXPECT_EQ(names.size(), 110u);
  // A set drops repeats, so an equal size proves that no command is listed twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 110u);
  auto acl = build_access_table();
  // clang-format off
  const std::pair<const char*, bool> cases[] = {
      {"plugin:opener|open_url", true},        {"plugin:opener|reveal_item_in_dir", true},
      {"plugin:opener|open_path", false},      {"plugin:window|hide", true},
      {"plugin:window|show", true},            {"plugin:window|set_size", false},
      {"plugin:window|close", false},          {"plugin:global-shortcut|register", false},
      {"plugin:global-shortcut|unregister_all", false}, {"plugin:shell|open", true},
      {"plugin:shell|execute", false},         {"plugin:shell|spawn", false},
      {"plugin:shell|kill", false},            {"plugin:shell|stdin_write", false},
      {"plugin:os|hostname", false},           {"plugin:os|platform", true},
      {"plugin:deep-link|get_current", true},  {"plugin:dialog|open", true},
      {"plugin:event|listen", true},           {"plugin:sentry|envelope", true},
      {"plugin:updater|check", true},          {"plugin:app|version", true},
  };
  // clang-format on
  for (const auto& [name, allowed] : cases) {
    for (const char* label : {"main", "notch"}) {
      // check() returns the refusal, so an empty result means the call may run.
      auto refusal = acl.check(name, label, true);
      EXPECT_EQ(!refusal.has_value(), allowed) << name << " from " << label;
      if (refusal) {
        EXPECT_EQ(*refusal, std::string("Command ") + name + " not allowed by ACL");
      }
    }
    // A window outside the grant and a page that is not local are refused for all these commands,
    // including the granted ones.
    EXPECT_TRUE(acl.check(name, "preview", true).has_value()) << name;
    EXPECT_TRUE(acl.check(name, "main", false).has_value()) << "remote content " << name;
  }
  // Both windows are granted exactly the same commands.
  for (const auto& n : names) EXPECT_EQ(acl.check(n, "main", true), acl.check(n, "notch", true)) << n;
}

TEST(Capabilities, OpenerScopeAndShellPattern) {
  const std::pair<const char*, bool> opener[] = {
      {"https://example.com", true},
      {"http://x", true},
      {"mailto:a@b.c", true},
      {"tel:+1", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"HTTPS://x", false},
  };
  for (const auto& [u, ok] : opener) EXPECT_EQ(fw::opener_allows(opener_url_scope(), u), ok) << u;
  const std::pair<const char*, bool> shell[] = {
      {"https://ab", true},
      {"https://a", false},
      {"http://a/", true},
      {"mailto:x", false},
      {"mailto:xy", true},
      {"tel:12", true},
      {"tel:1", false},
      {"file:///tmp/x", false},
      {"", false},
      {"https://a\n", false},
      {"/usr/bin/ls", false},
      {"https://-x", false},
      // Letters and digits of any script count as word characters.
      {"https://bücher.example", true},
      {"https://例子.测试", true},
      {"mailto:josé@example.org", true},
      {"https://é", false},
      {"https://٣٤", true},
      {"https://\u00a0x", false},
  };
  for (const auto& [u, ok] : shell) EXPECT_EQ(fw::shell_open_allows(shell_open_pattern(), u), ok) << u;
}

TEST(Capabilities, OneListOfOutsideLinks) {
  EXPECT_EQ(opener_url_scope(), (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  // The shell's open command follows the same list: each start, then a word character and more.
  for (const auto& start : outside_link_starts()) {
    // Two characters are the shortest accepted rest, one is too few, and the leading "x" proves
    // that the pattern is anchored at the start.
    EXPECT_TRUE(fw::shell_open_allows(shell_open_pattern(), start + "ab")) << start;
    EXPECT_FALSE(fw::shell_open_allows(shell_open_pattern(), start + "a")) << start;
    EXPECT_FALSE(fw::shell_open_allows(shell_open_pattern(), "x" + start + "ab")) << start;
  }
  // The pages check a link before they ask for it: their list must be this one.
  std::set<std::string> ours;
  for (const auto& start : outside_link_starts()) ours.insert(start.substr(0, start.find(':') + 1));
  std::ifstream in(KOVA_SOURCE_DIR "/ui/src/shell/opener.ts");
  ASSERT_TRUE(in) << "ui/src/shell/opener.ts";
  std::stringstream text;
  text << in.rdbuf();
  // The match results point into this string, so it must be a named object that outlives them; the
  // same goes for items and quoted below, which the iterator refers to.
  const std::string source = text.str();
  std::smatch set;
  // Captures what stands between the brackets of the set in opener.ts. The class [^\]]* also
  // crosses line ends, so the list may span several lines, but the declaration must keep this
  // spelling and spacing and its items their single quotes.
  ASSERT_TRUE(std::regex_search(source, set, std::regex(R"(OPENABLE_SCHEMES = new Set\(\[([^\]]*)\]\))")));
  std::set<std::string> pages;
  const std::string items = set[1].str();
  const std::regex quoted(R"('([^']*)')");
  for (std::sregex_iterator it(items.begin(), items.end(), quoted), end; it != end; ++it) pages.insert((*it)[1].str());
  // Sets are compared, so order does not matter, but a scheme missing on either side fails.
  EXPECT_EQ(pages, ours);
}

// The first argument is the program name. deep_links_from_args passes over --automation, while
// deep_link_of_args does not and then finds no link. In both the link must stand alone: an extra
// "x" after it gives an empty list.
TEST(DeepLinks, OnlyALoneLinkOfOurScheme) {
  const std::vector<std::string> schemes = {"kova-pair"};
  using V = std::vector<std::string>;
  EXPECT_EQ(fw::deep_links_from_args({"kovabox", "kova-pair:abc"}, schemes), V{"kova-pair:abc"});
  EXPECT_EQ(fw::deep_links_from_args({"kovabox", "--automation", "kova-pair:abc"}, schemes), V{"kova-pair:abc"});
  EXPECT_EQ(fw::deep_links_from_args({"kovabox", "kova-pair:a", "x"}, schemes), V{});
  EXPECT_EQ(fw::deep_links_from_args({"kovabox", "https://x"}, schemes), V{});
  EXPECT_EQ(fw::deep_links_from_args({"kovabox"}, schemes), V{});
  // A second launch's arguments are taken as they are.
  EXPECT_EQ(fw::deep_link_of_args({"kovabox", "kova-pair:abc"}, schemes), V{"kova-pair:abc"});
  EXPECT_EQ(fw::deep_link_of_args({"kovabox", "--automation", "kova-pair:abc"}, schemes), V{});
  EXPECT_EQ(fw::deep_link_of_args({"kovabox", "kova-pair"}, schemes), V{});
  // The scheme is a URL scheme: compared without regard to case, handed on in lower case.
  EXPECT_EQ(fw::deep_link_of_args({"kovabox", "KOVA-PAIR://Host/X"}, schemes), V{"kova-pair://Host/X"});
  EXPECT_EQ(fw::deep_links_from_args({"kovabox", "Kova-Pair:abc"}, schemes), V{"kova-pair:abc"});
  // The scheme must equal the whole text before the first colon, so neither a longer prefix nor a
  // longer suffix passes.
  EXPECT_EQ(fw::deep_link_of_args({"kovabox", "xkova-pair:abc"}, schemes), V{});
  EXPECT_EQ(fw::deep_link_of_args({"kovabox", "kova-pair-x:abc"}, schemes), V{});
  EXPECT_EQ(fw::deep_link_of_args({"kovabox", ":kova-pair"}, schemes), V{});
}

}  // namespace
}  // namespace kova::context
