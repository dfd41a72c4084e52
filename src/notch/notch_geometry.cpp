/*
 * Converts the primary monitor's physical measurements to logical pixels and derives the notch
 * window's size, limits and position from them. NotchGeometryState keeps the first geometry
 * stored; resizing and repositioning read a copy, fall back to the default geometry when there is
 * none, and drive the window through NotchWindow. Position depends on width, so a width is settled
 * before the window is centred.
 */
#include "src/notch/notch_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kova::notch {

namespace {

// Lengths as the log shows them: always with a fractional part ("140.0").
std::string fmt(double v) {
  // Whole values below 1e16 need at most 19 characters, a sign, 16 digits and ".0", so 32 bytes
  // are enough. Fractions, larger values, infinity and NaN take the shortest form below.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e16) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    return std::string(buf, end);
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// Whole numbers without ".0" in the creation line's sizes and position.
std::string num(double v) {
  char buf[64];
  // Without a format to_chars gives the shortest text that reads back as the same value: 380
  // becomes "380" and 450.5 stays "450.5".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

}  // namespace

nlohmann::ordered_json notch_geometry_to_json(const NotchGeometry& g) {
  // ordered_json keeps the order of insertion, where plain json would sort the names.
  nlohmann::ordered_json j;
  j["has_physical_notch"] = g.has_physical_notch;
  j["notch_width"] = g.notch_width;
  j["notch_height"] = g.notch_height;
  j["screen_width"] = g.screen_width;
  j["screen_left_x"] = g.screen_left_x;
  j["screen_top_y"] = g.screen_top_y;
  return j;
}

NotchGeometry measure_notch_geometry(const std::optional<MonitorInfo>& primary) {
  // The notch fields keep their defaults, as nothing in MonitorInfo describes a notch.
  NotchGeometry g;
  if (primary) {
    // A broken scale report must not turn the screen into inf or NaN.
    double scale = std::isfinite(primary->scale_factor) && primary->scale_factor > 0 ? primary->scale_factor : 1;
    // A width of 2560 at scale 2 becomes 1280; the origin is divided too, so that it matches
    // logical window positions.
    g.screen_width = primary->width / scale;
    g.screen_left_x = primary->x / scale;
    g.screen_top_y = primary->y / scale;
  }
  return g;
}

std::string notch_geometry_log_line(const NotchGeometry& g) {
  return std::string("Detected notch geometry: NotchGeometry { has_physical_notch: ") +
         (g.has_physical_notch ? "true" : "false") + ", notch_width: " + fmt(g.notch_width) +
         ", notch_height: " + fmt(g.notch_height) + ", screen_width: " + fmt(g.screen_width) +
         ", screen_left_x: " + fmt(g.screen_left_x) + ", screen_top_y: " + fmt(g.screen_top_y) + " }";
}

double notch_window_width(const NotchGeometry& g) { return g.notch_width + 240; }

// Without a physical notch the height is 36 whatever notch_height says; with one 40 high it is 68.
double notch_window_height(const NotchGeometry& g) { return g.has_physical_notch ? g.notch_height + 28 : 36; }

double notch_recording_width(const NotchGeometry& g) { return g.has_physical_notch ? g.notch_width + 240 : 280; }

double notch_min_width(const NotchGeometry& g) { return g.has_physical_notch ? g.notch_width + 40 : 120; }

// The upper limit never falls below the lower one, which std::clamp requires. A flat 150 wide
// screen would give 70, so the minimum of 120 is used.
double notch_max_width(const NotchGeometry& g) { return std::max(g.screen_width - 80, notch_min_width(g)); }

double clamp_notch_width(const NotchGeometry& g, double requested) {
  double lo = notch_min_width(g), hi = notch_max_width(g);
  // NaN compares false with both limits, so std::clamp would pass it on to the window.
  if (std::isnan(requested)) return lo;
  return std::clamp(requested, lo, hi);
}

NotchPoint notch_window_position(const NotchGeometry& g, double window_width) {
  // On a 1280 wide screen at 0, a 380 wide window starts at 450. A window wider than the screen
  // overhangs both sides equally.
  return {g.screen_left_x + (g.screen_width - window_width) * 0.5, g.screen_top_y};
}

NotchWindowSpec notch_window_spec(const NotchGeometry& g) {
  NotchWindowSpec s;
  s.width = notch_window_width(g);
  s.height = notch_window_height(g);
  NotchPoint p = notch_window_position(g, s.width);
  s.x = p.x;
  s.y = p.y;
  return s;
}

std::string notch_window_created_log_line(const NotchGeometry& g) {
  NotchWindowSpec s = notch_window_spec(g);
  return std::string("Notch window created: physical_notch=") + (g.has_physical_notch ? "true" : "false") +
         ", notch=" + num(g.notch_width) + "x" + num(g.notch_height) + ", window=" + num(s.width) + "x" +
         num(s.height) + ", position=(" + num(s.x) + ", " + num(s.y) + ")";
}

bool NotchGeometryState::store_if_absent(const NotchGeometry& g) {
  // The lock spans check and store, so of two callers at once just one stores.
  std::lock_guard<std::mutex> lock(mutex_);
  if (geometry_) return false;
  geometry_ = g;
  return true;
}

std::optional<NotchGeometry> NotchGeometryState::read() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The copy is made under the lock, so callers work on it without holding the mutex.
  return geometry_;
}

nlohmann::ordered_json get_notch_geometry(const NotchGeometryState& state) {
  auto g = state.read();
  if (!g) return nullptr;
  return notch_geometry_to_json(*g);
}

Error resize_notch_window(const NotchGeometryState& state, NotchWindow* window, double width) {
  NotchGeometry g = state.read().value_or(NotchGeometry{});
  if (!window) return std::string(kNotchWindowNotFound);
  double w = clamp_notch_width(g, width);
  // Sizing comes first, and its failure leaves the window unmoved. If the move then fails, the new
  // size stays.
  if (auto err = window->set_inner_size(w, notch_window_height(g))) return err;
  // Centres by the clamped width: a request for 5000 on a 1280 wide screen gives width 1200 and x
  // 40, not a negative x.
  NotchPoint p = notch_window_position(g, w);
  if (auto err = window->move_to(p.x, p.y)) return err;
  return std::nullopt;
}

void reposition_notch_window(const NotchGeometryState& state, NotchWindow* window) {
  if (!window) return;
  NotchGeometry g = state.read().value_or(NotchGeometry{});
  // The current width keeps a window that was resized earlier centred; the creation width serves
  // only when none can be read.
  double w = window->outer_width().value_or(notch_window_width(g));
  NotchPoint p = notch_window_position(g, w);
  (void)window->move_to(p.x, p.y);
  // Runs even if the move failed, since a badly placed window is better than a hidden one.
  window->show();
}

}  // namespace kova::notch
