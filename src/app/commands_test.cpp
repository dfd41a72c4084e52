/*
 * Runs commands by name through the real handle_invoke on a fake app, so a test covers the table
 * lookup, the decoding of arguments and the body together. The fixture manages the state objects
 * first and then applies the builder to the app; the tests call app.call and compare the outcome's
 * value or its exact error text. One test also holds the table against the list of names kept for
 * the pages.
 */
#include "src/app/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "src/app/services.h"
#include "src/framework/testing/fake_app.h"
#include "src/lib/testing/test_support.h"
#include "src/notch/notch_geometry.h"

namespace kova::app {
namespace {

using fw::json;

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::Builder b;
    b.invoke_handler([](fw::App& a, const fw::Invocation& inv, fw::Reply r) { return handle_invoke(a, inv, r); });
    // Bodies look their state up by type, so what they use has to be managed before the first
    // call.
    b.manage(std::make_shared<ShellServices>());
    b.manage(std::make_shared<notch::NotchGeometryState>());
    b.manage(std::make_shared<updater::UpdateState>());
    b.manage(std::make_shared<voice::NativeVoiceState>());
    b.manage(std::make_shared<voice::VoiceHotkeyState>());
    b.apply_to(app, fw::AppContext{});
  }
  // Declared before app, so it is set up first and, as members are destroyed in reverse order,
  // outlives the app.
  kova::testing::TempHome home;  // bodies that touch ~/.kova see a fresh folder
  fw::testing::FakeApp app;
};

// The pages name their commands in one list (their typed calls are tested against it too): a
// command renamed or dropped on either side fails here.
TEST_F(Commands, TableHoldsExactlyTheCommandsThePagesList) {
  std::ifstream in(KOVA_PAGE_COMMAND_NAMES);
  // Stops the test here with the path in the message; parsing an unreadable file would throw
  // instead.
  ASSERT_TRUE(in) << KOVA_PAGE_COMMAND_NAMES;
  auto listed = json::parse(in).at("commands").get<std::vector<std::string>>();
  // std::set_difference needs both ranges sorted, and command_names already returns its names in
  // order.
  std::sort(listed.begin(), listed.end());
  auto registered = command_names();
  std::vector<std::string> only_in_table, only_in_list;
  // A difference each way makes a failure print the names at fault and the side they are on.
  std::set_difference(registered.begin(), registered.end(), listed.begin(), listed.end(),
                      std::back_inserter(only_in_table));
  // Repeats count: a name listed twice but registered once leaves one copy in only_in_list, and
  // the sizes differ as well.
  std::set_difference(listed.begin(), listed.end(), registered.begin(), registered.end(),
                      std::back_inserter(only_in_list));
  EXPECT_EQ(only_in_table, std::vector<std::string>{});
  EXPECT_EQ(only_in_list, std::vector<std::string>{});
  EXPECT_EQ(listed.size(), registered.size()) << "a name listed twice";
}

// Where the platform cannot give memory back, the call still settles, saying so.
TEST_F(Commands, PageMemoryReleaseSettlesWithoutThePlatform) {
  auto r = app.call("release_page_memory");
  ASSERT_TRUE(r.ok()) << r.error;
  // Comparing the dumped text pins the order of the keys too, not only their values.
  EXPECT_EQ(r.value->dump(), R"({"released":false,"ms":null})");
}

TEST_F(Commands, UnknownNamesAreNotFound) {
  // Near misses: changed case, a trailing space or newline, a bare prefix, an empty and an
  // overlong name. The lookup must match the whole name, byte for byte.
  for (const char* name : {"restart_App", "restart_app ", "RESTART_APP", "restart", "x", "",
                           "a_name_that_is_much_longer_than_any_command", "get_desktop_config\n"}) {
    // The name comes back unaltered, so the empty one gives "Command  not found" with two spaces.
    EXPECT_EQ(app.call(name).error, std::string("Command ") + name + " not found") << name;
  }
}

TEST_F(Commands, ArgumentErrorsNameKeyCommandAndDetail) {
  struct Case {
    const char* cmd;
    json args;
    // True sends the call with a bytes payload, in which no key can be looked up.
    bool bytes;
    std::string error;
  };
  // The first bad parameter is the one reported: sync_voice_state with a string for recording and
  // no processing names recording only. A null is not a missing key, so a null shortcut is an
  // invalid type while an empty object lacks the key. An optional argument is still checked for
  // type when given, as channel 5 shows.
  const Case cases[] = {
      {"set_global_voice_recording", json::object(), false,
       "invalid args `recording` for command `set_global_voice_recording`: command set_global_voice_recording "
       "missing required key recording"},
      {"sync_voice_state",
       {{"recording", "true"}},
       false,
       "invalid args `recording` for command `sync_voice_state`: invalid type: string \"true\", expected a boolean"},
      {"sync_voice_state",
       {{"recording", true}},
       false,
       "invalid args `processing` for command `sync_voice_state`: command sync_voice_state missing required key "
       "processing"},
      {"update_voice_hotkey",
       {{"shortcut", nullptr}},
       false,
       "invalid args `shortcut` for command `update_voice_hotkey`: invalid type: null, expected a string"},
      {"update_voice_hotkey", json::object(), false,
       "invalid args `shortcut` for command `update_voice_hotkey`: command update_voice_hotkey missing required key "
       "shortcut"},
      {"resize_notch_window",
       {{"width", "300"}},
       false,
       "invalid args `width` for command `resize_notch_window`: invalid type: string \"300\", expected f64"},
      {"save_desktop_config",
       {{"config", "x"}},
       false,
       "invalid args `config` for command `save_desktop_config`: invalid type: string \"x\", expected struct "
       "DesktopConfig"},
      {"save_desktop_config",
       {{"config", json::array({1})}},
       false,
       "invalid args `config` for command `save_desktop_config`: invalid length 1, expected struct DesktopConfig "
       "with 0 elements"},
      {"write_desktop_master_secret", json::object(), true,
       "invalid args `hex` for command `write_desktop_master_secret`: command write_desktop_master_secret expected a "
       "value for key hex but the IPC call used a bytes payload"},
      {"check_for_update",
       {{"channel", 5}},
       false,
       "invalid args `channel` for command `check_for_update`: invalid type: integer `5`, expected a string"},
      {"download_update",
       {{"downloadRequestId", "d"}, {"channel", "stable"}},
       false,
       "invalid args `expectedVersion` for command `download_update`: command download_update missing required key "
       "expectedVersion"},
      {"init_native_voice",
       {{"shortcut", "alt+v"}, {"mode", false}},
       false,
       "invalid args `mode` for command `init_native_voice`: invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) {
    auto o = app.call(c.cmd, c.args, "main", c.bytes);
    EXPECT_FALSE(o.ok()) << c.cmd;
    EXPECT_EQ(o.error, c.error);
  }
}

TEST_F(Commands, ValidArgumentsReachTheBody) {
  // The bodies that are not wired in this build answer with their own text, never an argument error.
  auto not_arg_error = [](const fw::Outcome& o) { return o.ok() || o.error.rfind("invalid args", 0) != 0; };
  // The whole number 300 passes where f64 is expected. The error is the body's own, which proves
  // that the arguments were decoded.
  EXPECT_EQ(app.call("resize_notch_window", {{"width", 300}}).error, "notch window not found");
  // A key the command does not know is ignored.
  EXPECT_TRUE(not_arg_error(app.call("resize_notch_window", {{"width", 300.5}, {"extra", {1, 2}}})));
  // An unknown source is refused before anything reaches the network.
  EXPECT_EQ(app.call("check_for_update", {{"source", "auto"}}).error, "invalid update source: auto");
  // A null channel counts as absent because the argument is optional; the required shortcut above
  // refuses null.
  EXPECT_EQ(app.call("check_for_update", {{"channel", nullptr}, {"requestId", "r1"}, {"source", "x"}}).error,
            "invalid update source: x");
  EXPECT_TRUE(not_arg_error(app.call("save_desktop_config", {{"config", {{"remoteSidecar", 1}}}})));
  // An empty array has the 0 elements the struct expects, while the array with one element in the
  // test above is refused for its length.
  EXPECT_TRUE(not_arg_error(app.call("save_desktop_config", {{"config", json::array()}})));
  EXPECT_TRUE(not_arg_error(app.call("sync_voice_state", {{"recording", true}, {"processing", false}})));
}

TEST_F(Commands, TheLegacyCheckBringsTheHiddenWindowsOnceTheAskingPageHasSettled) {
  fw::WindowOptions notch;
  notch.label = "notch";
  // The window is only held back here; nothing has created it yet.
  app.defer_window(notch);
  ASSERT_TRUE(app.call("check_legacy_remote_sidecar").ok());
  // Checked before settle_pages, to show that the call alone does not open the window but leaves
  // one wait on the page that asked.
  EXPECT_EQ(app.windows.count("notch"), 0u);
  ASSERT_EQ(app.settle_waits.size(), 1u);
  EXPECT_EQ(app.settle_waits[0].label, "main");
  EXPECT_GT(app.settle_waits[0].max_wait_ms, 0u);
  app.settle_pages();
  EXPECT_EQ(app.windows.count("notch"), 1u);
}

TEST_F(Commands, DesktopConfigIsEmptyObjectFromAnyWindow) {
  // A made-up label gets the same answer, so the result does not depend on the window that asks.
  for (const char* label : {"main", "notch", "anything"}) {
    auto o = app.call("get_desktop_config", json::object(), label);
    // Leaves the test on failure, before the value is dereferenced.
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o.value->dump(), "{}");
  }
}

}  // namespace
}  // namespace kova::app
