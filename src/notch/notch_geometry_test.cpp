/*
 * Checks measuring, size rules, log text, JSON, stored state and window handling without a real
 * window. hidpi() supplies a 1280 wide flat screen, and FakeWindow records the calls made on it in
 * order while returning the errors a test has set. Comparing the whole list of calls proves their
 * order and also that no further call was made.
 */
#include "src/notch/notch_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova::notch {
namespace {

// One recorded window call; show leaves both numbers at 0.
struct Call {
  std::string what;
  double a = 0, b = 0;
  bool operator==(const Call&) const = default;
};

class FakeWindow : public NotchWindow {
 public:
  std::vector<Call> calls;
  // Empty unless a test sets it, which exercises the fallback to the creation width.
  std::optional<double> width;
  // Empty means the call succeeds; a text set here is returned as its error.
  Error fail_size, fail_move;

  Error set_inner_size(double w, double h) override {
    // Recorded before the result is returned, so failed calls are listed too.
    calls.push_back({"size", w, h});
    return fail_size;
  }
  Error move_to(double x, double y) override {
    calls.push_back({"move", x, y});
    return fail_move;
  }
  void show() override { calls.push_back({"show"}); }
  std::optional<double> outer_width() override { return width; }
};

NotchGeometry hidpi() { return measure_notch_geometry(MonitorInfo{0, 0, 2560, 1440, 2}); }

TEST(NotchGeometryTest, MeasuredFromThePrimaryMonitor) {
  NotchGeometry g = hidpi();
  EXPECT_EQ(g, (NotchGeometry{false, 140, 32, 1280, 0, 0}));
  NotchWindowSpec s = notch_window_spec(g);
  EXPECT_EQ(s.label, "notch");
  EXPECT_EQ(s.page, "index.html?window=notch");
  EXPECT_EQ(s.title, "");
  // The width is 140 + 240 = 380, and x is (1280 - 380) / 2 = 450.
  EXPECT_EQ((std::vector<double>{s.width, s.height, s.x, s.y}), (std::vector<double>{380, 36, 450, 0}));

  // A second monitor to the right, given in logical pixels as GDK reports it.
  g = measure_notch_geometry(MonitorInfo::from_logical(1920, 100, 1600, 900, 2));
  // from_logical multiplies by the scale and measuring divides by it, so the logical values come
  // back unchanged.
  EXPECT_EQ(g, (NotchGeometry{false, 140, 32, 1600, 1920, 100}));
  // 610 is (1600 - 380) / 2, added to the monitor's left edge.
  EXPECT_EQ(notch_window_position(g, 380), (NotchPoint{1920 + 610, 100}));

  // No monitor, or a nonsense scale.
  EXPECT_EQ(measure_notch_geometry(std::nullopt), (NotchGeometry{false, 140, 32, 1440, 0, 0}));
  // A scale of 0 counts as 1, which leaves the width alone.
  EXPECT_EQ(measure_notch_geometry(MonitorInfo{0, 0, 1000, 800, 0}).screen_width, 1000);
}

TEST(NotchGeometryTest, LogLinesAndJson) {
  NotchGeometry g = hidpi();
  EXPECT_EQ(notch_geometry_log_line(g),
            "Detected notch geometry: NotchGeometry { has_physical_notch: false, notch_width: 140.0, "
            "notch_height: 32.0, screen_width: 1280.0, screen_left_x: 0.0, screen_top_y: 0.0 }");
  // Sizes here have no fractional part, unlike the "140.0" style of the line above.
  EXPECT_EQ(notch_window_created_log_line(g),
            "Notch window created: physical_notch=false, notch=140x32, window=380x36, position=(450, 0)");
  // Compared as text, because comparing parsed objects would not pin down the spelling of the
  // numbers.
  EXPECT_EQ(notch_geometry_to_json(g).dump(),
            R"({"has_physical_notch":false,"notch_width":140.0,"notch_height":32.0,"screen_width":1280.0,)"
            R"("screen_left_x":0.0,"screen_top_y":0.0})");
}

TEST(NotchGeometryTest, SizeRules) {
  NotchGeometry flat = hidpi();
  EXPECT_EQ(notch_window_width(flat), 380);
  EXPECT_EQ(notch_window_height(flat), 36);
  EXPECT_EQ(notch_recording_width(flat), 280);

  // Built by hand, because measuring does not yield a physical notch. The rules then give 200 +
  // 240 = 440 wide and 40 + 28 = 68 high.
  NotchGeometry notched{true, 200, 40, 1512, 0, 0};
  EXPECT_EQ(notch_window_width(notched), 440);
  EXPECT_EQ(notch_window_height(notched), 68);
  EXPECT_EQ(notch_recording_width(notched), 440);
  // The limits are 200 + 40 = 240 and 1512 - 80 = 1432.
  EXPECT_EQ(clamp_notch_width(notched, 0), 240);
  EXPECT_EQ(clamp_notch_width(notched, 9999), 1432);

  struct Case {
    double screen, requested, want;
  };
  // The 1280 screen allows 120 to 1200. On the 150 screen the upper limit would be 70, below the
  // minimum, so both limits are 120 and every request gives 120.
  for (Case c : {Case{1280, 50, 120}, Case{1280, 5000, 1200}, Case{1280, 300, 300}, Case{150, 50, 120},
                 Case{150, 300, 120}, Case{150, 120, 120}}) {
    NotchGeometry g{false, 140, 32, c.screen, 0, 0};
    EXPECT_EQ(clamp_notch_width(g, c.requested), c.want) << c.screen << " " << c.requested;
  }
}

TEST(NotchGeometryTest, StateKeepsTheFirstGeometry) {
  NotchGeometryState state;
  EXPECT_TRUE(get_notch_geometry(state).is_null());
  EXPECT_TRUE(state.store_if_absent(hidpi()));
  // The default geometry is 1440 wide, so a wrongly replaced value would show in the read below.
  EXPECT_FALSE(state.store_if_absent(NotchGeometry{}));
  EXPECT_EQ(state.read(), hidpi());
  EXPECT_EQ(get_notch_geometry(state), notch_geometry_to_json(hidpi()));
}

TEST(NotchGeometryTest, ResizeClampsAndRecentresWithoutShowing) {
  NotchGeometryState state;
  state.store_if_absent(hidpi());
  FakeWindow win;
  for (auto [requested, want] : std::vector<std::pair<double, double>>{{50, 120}, {5000, 1200}, {300, 300}}) {
    win.calls.clear();
    EXPECT_EQ(resize_notch_window(state, &win, requested), std::nullopt);
    // A request for 50 gives width 120 and x 580. A call to show would make the lists differ.
    EXPECT_EQ(win.calls, (std::vector<Call>{{"size", want, 36}, {"move", (1280 - want) / 2, 0}}));
  }

  EXPECT_EQ(resize_notch_window(state, nullptr, 300), "notch window not found");

  // Emptied so that the count below covers this one resize.
  win.calls.clear();
  win.fail_size = "cannot resize";
  EXPECT_EQ(resize_notch_window(state, &win, 300), "cannot resize");
  // Only the size call is there: a failed resize stops before the move.
  EXPECT_EQ(win.calls.size(), 1u);
  // Must be cleared, or its error would return before the move is tried.
  win.fail_size.reset();
  win.fail_move = "cannot move";
  EXPECT_EQ(resize_notch_window(state, &win, 300), "cannot move");
}

TEST(NotchGeometryTest, RepositionCentresAndShows) {
  NotchGeometryState state;
  FakeWindow win;
  // No geometry stored and no readable width: 380 on a 1440 screen.
  reposition_notch_window(state, &win);
  // The default screen gives (1440 - 380) / 2 = 530.
  EXPECT_EQ(win.calls, (std::vector<Call>{{"move", 530, 0}, {"show"}}));

  state.store_if_absent(hidpi());
  win.calls.clear();
  win.width = 280;
  win.fail_move = "ignored";
  reposition_notch_window(state, &win);
  // The readable width of 280 replaces 380, giving (1280 - 280) / 2 = 500; the window is shown
  // although the move reported an error.
  EXPECT_EQ(win.calls, (std::vector<Call>{{"move", 500, 0}, {"show"}}));

  reposition_notch_window(state, nullptr);  // no window: nothing
}

}  // namespace
}  // namespace kova::notch
