/*
 * Checks the app, event and window plugins, and how a throwing command is answered, by calling
 * commands on a FakeApp that hands the outcome straight back. The fixture applies the context with
 * its grants, adds the core plugins, then opens the windows "main" and "notch". A test calls as
 * "main" unless it names another caller, and then looks at the answer, the scripts a fake window
 * was given to run, or the emits the app recorded.
 */
#include "src/framework/core_plugins.h"

#include <gtest/gtest.h>

#include "src/framework/testing/fake_app.h"

namespace kova::fw {
namespace {

class CorePlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    Builder b;
    AppContext ctx;
    ctx.product = {"Product", "2.3.4", "dev.example.Product"};
    // The grants name both windows, since the tests also call as "notch".
    for (const char* cmd :
         {"plugin:app|name", "plugin:app|version", "plugin:app|identifier", "plugin:event|listen",
          "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to", "plugin:window|inner_size",
          "plugin:window|outer_position", "plugin:window|hide", "plugin:window|is_visible", "plugin:window|title"})
      ctx.acl.allow(cmd, Grant{{"main", "notch"}, true});
    b.apply_to(app, std::move(ctx));
    app.add_core_plugins();
    // Default options give the label "main". Both pointers are only borrowed from the app, and the
    // unchecked cast relies on FakeApp making FakeWindows.
    main = static_cast<testing::FakeWindow*>(app.create_window(WindowOptions{}));
    WindowOptions n;
    n.label = "notch";
    notch = static_cast<testing::FakeWindow*>(app.create_window(n));
  }
  testing::FakeApp app;
  testing::FakeWindow* main = nullptr;
  testing::FakeWindow* notch = nullptr;
};

TEST_F(CorePlugins, AppAnswersTheProductItWasGiven) {
  EXPECT_EQ(*app.call("plugin:app|name").value, "Product");
  EXPECT_EQ(*app.call("plugin:app|version").value, "2.3.4");
  EXPECT_EQ(*app.call("plugin:app|identifier").value, "dev.example.Product");
}

TEST_F(CorePlugins, WindowCommandsReachTheCallersWindowOrTheNamedOne) {
  notch->scale = 2;
  // The third argument of call is the calling window, so this is the notch's size, at the scale
  // set above.
  EXPECT_EQ(app.call("plugin:window|inner_size", json::object(), "notch").value->dump(),
            R"({"width":1600.0,"height":1200.0})");
  EXPECT_EQ(app.call("plugin:window|outer_position").value->dump(), R"({"x":10.0,"y":20.0})");
  // A `label` argument wins over the caller: "main" asks here and gets the notch's title. Without
  // one, as in the hide below, the caller's own window is meant.
  EXPECT_EQ(*app.call("plugin:window|title", {{"label", "notch"}}).value, "title of notch");
  app.call("plugin:window|hide", json::object(), "notch");
  EXPECT_EQ(*app.call("plugin:window|is_visible", json::object(), "notch").value, false);
  EXPECT_EQ(*app.call("plugin:window|is_visible").value, true);
  EXPECT_EQ(app.call("plugin:window|title", {{"label", "gone"}}).error, "window not found");
}

TEST_F(CorePlugins, ListenDeliversQueuedEventsAndEmitsReachListeners) {
  // The qualified call runs App's own emit, not one that FakeApp may put in its place. The ordered
  // payload lets the script below show "b" still before "a".
  app.App::emit("sidecar:error", ordered_json{{"b", 1}, {"a", 2}});  // nobody listens yet: queued
  EXPECT_TRUE(main->scripts.empty());
  // Listening answers with the handler number and also delivers the queued event, hence one script
  // at once.
  EXPECT_EQ(*app.call("plugin:event|listen", {{"event", "sidecar:error"}, {"handler", 12}}).value, 12);
  ASSERT_EQ(main->scripts.size(), 1u);
  EXPECT_EQ(main->scripts[0], R"(window.__KOVABOX__&&window.__KOVABOX__.__event("sidecar:error",{"b":1,"a":2}))");
  app.App::emit_to("main", "sidecar:error", nullptr);
  EXPECT_EQ(main->scripts.size(), 2u);
  EXPECT_TRUE(notch->scripts.empty());  // queued for the notch's page, which did not listen
  EXPECT_TRUE(app.call("plugin:event|unlisten", {{"event", "sidecar:error"}}).ok());
  app.App::emit_to("main", "sidecar:error", nullptr);
  // Still 2: after unlisten the event no longer runs a script in the page.
  EXPECT_EQ(main->scripts.size(), 2u);
}

TEST_F(CorePlugins, PageEmitsGoToTheirTarget) {
  app.call("plugin:event|emit", {{"event", "e"}, {"payload", 1}});
  app.call("plugin:event|emit_to", {{"event", "e"}, {"target", {{"label", "notch"}}}, {"payload", 2}});
  // A target may be a plain string or an object with a label, and the payload may be left out. A
  // plain emit is recorded under the label "*".
  app.call("plugin:event|emit_to", {{"event", "e"}, {"target", "main"}});
  ASSERT_EQ(app.emitted.size(), 3u);
  EXPECT_EQ(app.emitted[0].label, "*");
  EXPECT_EQ(app.emitted[1].label, "notch");
  EXPECT_EQ(app.emitted[1].payload, 2);
  EXPECT_EQ(app.emitted[2].label, "main");
  EXPECT_EQ(
      app.call("plugin:event|listen", {{"handler", 1}}).error,
      "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key event");
}

TEST_F(CorePlugins, WronglyTypedArgumentsAnswerWithTheirError) {
  struct Case {
    const char* cmd;
    json args;
    const char* error;
  };
  // -1 is an integer outside the u32 range, so it is an invalid value, while "abc" and 1.5 are
  // invalid types. A wrong label inside `target` is reported against `target`, with the inner key
  // named at the end.
  const Case cases[] = {
      {"plugin:event|listen",
       {{"event", "x"}, {"handler", "abc"}},
       "invalid args `handler` for command `plugin:event|listen`: invalid type: string \"abc\", expected u32"},
      {"plugin:event|listen",
       {{"event", "x"}, {"handler", -1}},
       "invalid args `handler` for command `plugin:event|listen`: invalid value: integer `-1`, expected u32"},
      {"plugin:event|listen",
       {{"event", "x"}, {"handler", 1.5}},
       "invalid args `handler` for command `plugin:event|listen`: invalid type: floating point `1.5`, expected u32"},
      {"plugin:event|emit_to",
       {{"event", "x"}, {"target", {{"label", 5}}}},
       "invalid args `target` for command `plugin:event|emit_to`: invalid type: integer `5`, expected a string for "
       "`label`"},
      {"plugin:event|emit",
       {{"event", 5}},
       "invalid args `event` for command `plugin:event|emit`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(app.call(c.cmd, c.args).error, c.error) << c.cmd << " " << c.args.dump();
  EXPECT_TRUE(app.emitted.empty());
}

TEST(Dispatch, ACommandThatThrowsAnswersWithTheErrorAndTheAppGoesOn) {
  testing::FakeApp app;
  Builder b;
  Plugin p;
  p.name = "x";
  // `at` throws on the absent key before any reply is given, so the answer has to come from the
  // dispatch.
  p.commands["bad"] = [](App&, const Invocation& inv, Reply) { (void)inv.args.at("missing").get<int>(); };
  b.plugin(p);
  b.invoke_handler([](App&, const Invocation& inv, Reply r) {
    if (inv.command == "throws") throw std::runtime_error("boom");
    r(Outcome::success(1));
    return true;
  });
  AppContext ctx;
  ctx.acl.allow("plugin:x|bad", Grant{{"main"}, true});
  b.apply_to(app, std::move(ctx));
  // Position 0 makes rfind a prefix check; the JSON library's own message follows and is not
  // pinned.
  EXPECT_EQ(app.call("plugin:x|bad").error.rfind("command plugin:x|bad failed: ", 0), 0u);
  EXPECT_EQ(app.call("throws").error, "command throws failed: boom");
  EXPECT_EQ(*app.call("fine").value, 1);
}

}  // namespace
}  // namespace kova::fw
