// When a page has settled, on a real web view (Xvfb): a page busy with scripts holds the call
// back until it stops, one busy for good only until the limit; a quiet page, and no page, answer soon.
#include "src/platform/linux/webkit_page_settle.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "src/platform/linux/testing/gtk_display.h"

namespace kova::platform {
namespace {

constexpr const char* kScheme = "settle-test";

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Burns 40 ms of every 45 for `busyMs` (forever when negative), then stops; `document.title`
// says when the page has stopped.
std::string busy_page(int busy_ms) {
  return "<!doctype html><title>busy</title><script>"
         "const end = " +
         std::to_string(busy_ms) + " < 0 ? Infinity : performance.now() + " + std::to_string(busy_ms) +
         ";"
         "const id = setInterval(() => {"
         "  if (performance.now() > end) { clearInterval(id); document.title = 'idle'; return; }"
         "  const t = performance.now(); while (performance.now() - t < 40) {}"
         "}, 5);"
         "</script>";
}

class PageSettle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::start_gtk_on_xvfb(x_, skip_); }
  static void TearDownTestSuite() { x_.stop(); }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
  }

  // Loads `html` and waits until the view shows its title `title` (its scripts have run).
  void load(const std::string& html, const std::string& title) {
    webkit_web_view_load_html(view_, html.c_str(), "http://127.0.0.1/");
    ASSERT_TRUE(spin_until([&] { return this->title() == title; }, milliseconds(30000))) << "the page did not load";
  }

  // Runs the main loop until `done` or the time is up.
  template <class F>
  static bool spin_until(F done, milliseconds limit) {
    auto give_up = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > give_up) return false;
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
  }

  std::string title() const {
    const char* t = webkit_web_view_get_title(view_);
    return t ? t : "";
  }

  static inline testing::Xvfb x_;
  static inline std::string skip_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

TEST_F(PageSettle, ABusyPageHoldsTheCallUntilItStops) {
  load(busy_page(1500), "busy");
  int calls = 0;
  std::string title_then;
  when_view_settled(view_, kScheme, 60000, [&] {
    ++calls;
    title_then = title();
  });
  ASSERT_TRUE(spin_until([&] { return calls > 0; }, milliseconds(60000)));
  EXPECT_EQ(title_then, "idle");
  spin_until([] { return false; }, milliseconds(300));
  EXPECT_EQ(calls, 1);
}

TEST_F(PageSettle, ACallComesAtTheLimitWhenThePageNeverSettles) {
  load(busy_page(-1), "busy");
  int calls = 0;
  auto asked = Clock::now();
  when_view_settled(view_, kScheme, 1000, [&] { ++calls; });
  ASSERT_TRUE(spin_until([&] { return calls > 0; }, milliseconds(60000)));
  EXPECT_GE(Clock::now() - asked, milliseconds(1000));
  EXPECT_EQ(title(), "busy");
  spin_until([] { return false; }, milliseconds(300));
  EXPECT_EQ(calls, 1);
}

TEST_F(PageSettle, AQuietPageAnswersSoonAndNoViewAtOnce) {
  // The second page breaks its own timers: the probe's globals are not the page's.
  const std::pair<const char*, const char*> pages[] = {
      {"<!doctype html><title>quiet</title>", "quiet"},
      {"<!doctype html><title>t</title><script>window.setTimeout = () => { document.title = 'x'; };</script>", "t"},
  };
  for (const auto& [html, title] : pages) {
    load(html, title);
    int calls = 0;
    when_view_settled(view_, kScheme, 60000, [&] { ++calls; });
    // A 150 ms stretch, with room for a loaded machine.
    EXPECT_TRUE(spin_until([&] { return calls > 0; }, milliseconds(20000))) << title;
    EXPECT_EQ(this->title(), title);
  }
  int none = 0;
  when_view_settled(nullptr, kScheme, 60000, [&] { ++none; });
  EXPECT_EQ(none, 1);
}

}  // namespace
}  // namespace kova::platform
