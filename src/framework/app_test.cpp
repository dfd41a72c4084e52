#include "src/framework/app.h"

#include <gtest/gtest.h>

#include "src/framework/testing/fake_app.h"

namespace kova::fw {
namespace {

TEST(EventHub, QueuesUntilListenedAndIsBounded) {
  EventHub hub;
  EXPECT_FALSE(hub.offer("main", "sidecar:error", "1"));
  EXPECT_FALSE(hub.offer("main", "other", "2"));
  EXPECT_FALSE(hub.offer("main", "sidecar:error", "3"));
  auto ready = hub.listen("main", "sidecar:error");
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_EQ(ready[0].payload_json(), "1");
  EXPECT_EQ(ready[1].payload_json(), "3");
  EXPECT_EQ(hub.queued("main"), 1u);  // "other" still waits
  EXPECT_TRUE(hub.offer("main", "sidecar:error", "4"));
  EXPECT_FALSE(hub.offer("notch", "sidecar:error", "5"));  // per window

  hub.reset_page("main");  // reload forgets the listeners
  EXPECT_FALSE(hub.offer("main", "sidecar:error", "6"));

  hub.listen("main", "x");
  hub.listen("main", "x");
  hub.unlisten("main", "x");
  EXPECT_TRUE(hub.offer("main", "x", "7"));
  hub.unlisten("main", "x");
  EXPECT_FALSE(hub.offer("main", "x", "8"));

  for (std::size_t i = 0; i < EventHub::kMaxQueued + 50; ++i) hub.offer("flood", "e", std::to_string(i));
  EXPECT_EQ(hub.queued("flood"), EventHub::kMaxQueued);
  EXPECT_EQ(hub.listen("flood", "e").front().payload_json(), "50");  // the oldest were dropped
}

TEST(EventHub, EachQueueIsBoundedByBytesToo) {
  EventHub hub;
  const std::string mib(1u << 20, 'x');
  for (int i = 0; i < 40; ++i) hub.offer("main", "big", mib);
  EXPECT_LE(hub.queued_bytes("main"), EventHub::kMaxQueuedBytes);
  EXPECT_GE(hub.queued_bytes("main"), EventHub::kMaxQueuedBytes - (2u << 20));
  EXPECT_LT(hub.queued("main"), 10u);
  // One payload larger than the whole bound is not kept at all.
  hub.offer("notch", "huge", std::string(EventHub::kMaxQueuedBytes + 1, 'y'));
  EXPECT_EQ(hub.queued("notch"), 0u);
  // Taking events gives their bytes back.
  hub.listen("main", "big");
  EXPECT_EQ(hub.queued_bytes("main"), 0u);

  // A broadcast keeps one copy of its payload for all windows.
  auto shared = std::make_shared<const std::string>(mib);
  hub.offer("a", "e", shared);
  hub.offer("b", "e", shared);
  EXPECT_EQ(hub.listen("a", "e").front().payload.get(), shared.get());
}

TEST(EventHub, WhatNoPageCanTakeIsDropped) {
  EventHub hub;
  hub.offer("main", "early", "1");
  // The window's first page gets what waited for the window, however often its load says it
  // began (started, committed; a driven view's blank page first).
  hub.reset_page("main");
  hub.reset_page("main");
  hub.reset_page("main");
  EXPECT_EQ(hub.queued("main"), 1u);
  EXPECT_EQ(hub.listen("main", "early").size(), 1u);
  hub.offer("main", "late", "2");
  hub.reset_page("main");  // a reload of a page that listened: what it never took goes
  EXPECT_EQ(hub.queued("main"), 0u);
  hub.offer("main", "x", "3");
  hub.drop_window("main");
  EXPECT_EQ(hub.queued("main"), 0u);
  EXPECT_EQ(hub.queued_bytes("main"), 0u);
}

TEST(EventHub, EventsForWindowsThatAreNotThereAreNotKept) {
  testing::FakeApp app;
  WindowOptions notch;
  notch.label = "notch";
  app.defer_window(notch);
  // The framework's own emit_to, not the recording stand-in.
  app.App::emit_to("ghost-1", "e", ordered_json{{"n", 1}});
  app.App::emit_to("notch", "e", ordered_json{{"n", 2}});  // still to be made
  app.App::emit_to("main", "e", ordered_json{{"n", 3}});   // the main window, still to come
  EXPECT_EQ(app.events().queued("ghost-1"), 0u);
  EXPECT_EQ(app.events().queued("notch"), 1u);
  EXPECT_EQ(app.events().queued("main"), 1u);
}

TEST(EventHub, LiveEventsReachOnlyAPageThatListensNow) {
  testing::FakeApp app;
  auto* main = static_cast<testing::FakeWindow*>(app.create_window(WindowOptions{}));
  app.emit_live("main", "drop", ordered_json{{"n", 1}});
  EXPECT_TRUE(main->scripts.empty());
  EXPECT_EQ(app.events().queued("main"), 0u);
  app.events().listen("main", "drop");  // nothing waits to be replayed
  EXPECT_TRUE(main->scripts.empty());
  app.emit_live("main", "drop", ordered_json{{"n", 2}});
  ASSERT_EQ(main->scripts.size(), 1u);
  EXPECT_NE(main->scripts[0].find(R"({"n":2})"), std::string::npos);
  app.emit_live("notch", "drop", ordered_json{{"n", 3}});  // per window
  app.events().unlisten("main", "drop");
  app.emit_live("main", "drop", ordered_json{{"n", 4}});
  EXPECT_EQ(main->scripts.size(), 1u);
}

TEST(DeferredWindow, MadeOnceAtFirstAskOrWhenTheMainPageHasLoaded) {
  testing::FakeApp app;
  std::vector<Window*> made;
  WindowOptions notch;
  notch.label = "notch";
  app.defer_window(notch, [&](Window* w) { made.push_back(w); });
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(app.windows.count("notch"), 0u);
  // Its label already counts, so events for it wait in its queue.
  EXPECT_EQ(app.window_labels(), std::vector<std::string>{"notch"});

  // Asked for before the deferred creation ran: made now, once.
  Window* w = app.get_window("notch");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->label(), "notch");
  EXPECT_EQ(app.get_window("notch"), w);
  app.create_deferred_windows();
  EXPECT_EQ(made, std::vector<Window*>{w});
  EXPECT_EQ(app.window_labels(), std::vector<std::string>{"notch"});

  // Deferring a window that exists changes nothing; the deferred creation makes the others.
  app.defer_window(notch, [&](Window* x) { made.push_back(x); });
  WindowOptions other;
  other.label = "other";
  app.defer_window(other, [&](Window* x) { made.push_back(x); });
  EXPECT_EQ(app.get_window("nope"), nullptr);
  app.create_deferred_windows();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[1], app.get_window("other"));
  app.create_deferred_windows();
  EXPECT_EQ(made.size(), 2u);
}

TEST(Builder, PluginsKeepOrderAndReplaceByName) {
  Builder b;
  Plugin a{"a", {}, nullptr, ""}, c{"c", {}, nullptr, ""}, a2{"a", {}, nullptr, "second"};
  b.plugin(a).plugin(c).plugin(a2);
  EXPECT_EQ(b.plugin_order(), (std::vector<std::string>{"a", "c"}));
}

TEST(Dispatch, RoutesPluginsThroughAclAndAppCommandsToHandler) {
  testing::FakeApp app;
  Builder b;
  Plugin p;
  p.name = "opener";
  p.commands["open_url"] = [](App&, const Invocation& inv, Reply r) { r(Outcome::success(inv.window_label)); };
  p.commands["open_path"] = [](App&, const Invocation&, Reply r) { r(Outcome::success("opened")); };
  b.plugin(p);
  b.invoke_handler([](App&, const Invocation& inv, Reply r) {
    if (inv.command != "known") return false;
    r(Outcome::success(1));
    return true;
  });
  AppContext ctx;
  ctx.acl.allow("plugin:opener|open_url", Grant{{"main", "notch"}, true});
  ctx.acl.allow("plugin:event|listen", Grant{{"main", "notch"}, true});
  b.apply_to(app, std::move(ctx));

  EXPECT_EQ(*app.call("plugin:opener|open_url", {}, "notch").value, "notch");
  EXPECT_EQ(app.call("plugin:opener|open_path").error, "Command plugin:opener|open_path not allowed by ACL");
  EXPECT_EQ(app.call("plugin:opener|open_url", {}, "other").error, "Command plugin:opener|open_url not allowed by ACL");
  EXPECT_EQ(app.call("plugin:opener|open_url", {}, "main", false, false).error,
            "Command plugin:opener|open_url not allowed by ACL");
  // Granted, but no plugin answers it: never granted.
  EXPECT_EQ(app.call("plugin:event|listen").error, "Command plugin:event|listen not allowed by ACL");
  EXPECT_EQ(*app.call("known").value, 1);
  EXPECT_EQ(app.call("unknown").error, "Command unknown not found");
  EXPECT_EQ(app.call("plugin:").error, "Command plugin: not allowed by ACL");
}

TEST(Reply, SettlesOnce) {
  int calls = 0;
  Reply r([&](const Outcome&) { ++calls; });
  Reply copy = r;
  r(Outcome::success());
  copy(Outcome::failure("late"));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(copy.settled());
}

TEST(StateStore, KeyedByTypeAndManagedOnce) {
  StateStore s;
  struct A {
    int v;
  };
  struct B {
    int v;
  };
  EXPECT_TRUE(s.manage(std::make_shared<A>(A{1})));
  EXPECT_FALSE(s.manage(std::make_shared<A>(A{2})));
  EXPECT_EQ(s.get<A>()->v, 1);
  EXPECT_EQ(s.try_get<B>(), nullptr);
  EXPECT_EXIT(s.get<B>(), ::testing::ExitedWithCode(101), "state not managed");
}

}  // namespace
}  // namespace kova::fw
