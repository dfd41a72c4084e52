// Geometry of the notch overlay window: measured once from the primary
// monitor, then used to size and centre the window. Pure logic; the GTK
// window sits behind the NotchWindow interface.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "src/lib/result.h"

namespace kova::notch {

// All lengths in logical pixels.
struct NotchGeometry {
  bool has_physical_notch = false;
  double notch_width = 140;
  double notch_height = 32;
  double screen_width = 1440;
  double screen_left_x = 0;
  double screen_top_y = 0;

  bool operator==(const NotchGeometry&) const = default;
};

inline constexpr const char* kNotchLabel = "notch";
inline constexpr const char* kNotchPage = "index.html?window=notch";

// The six members, in order.
nlohmann::ordered_json notch_geometry_to_json(const NotchGeometry& g);

// The primary monitor in physical pixels with its scale factor. (GDK reports
// monitor geometry in logical pixels: pass geometry * scale, or use
// from_logical.)
struct MonitorInfo {
  double x = 0, y = 0, width = 0, height = 0;
  double scale_factor = 1;

  static MonitorInfo from_logical(double x, double y, double width, double height, double scale) {
    return {x * scale, y * scale, width * scale, height * scale, scale};
  }
};

// Geometry for the primary monitor; none (no monitor, failed query) gives the
// defaults 1440 wide at 0, 0. Linux monitors never report a camera notch.
NotchGeometry measure_notch_geometry(const std::optional<MonitorInfo>& primary);

// "Detected notch geometry: NotchGeometry { has_physical_notch: false, ... }"
std::string notch_geometry_log_line(const NotchGeometry& g);

// Size rules.
double notch_window_width(const NotchGeometry& g);     // at creation, and the fallback
double notch_window_height(const NotchGeometry& g);    // always
double notch_recording_width(const NotchGeometry& g);  // while a dictation records
double notch_min_width(const NotchGeometry& g);
double notch_max_width(const NotchGeometry& g);
double clamp_notch_width(const NotchGeometry& g, double requested);

struct NotchPoint {
  double x = 0, y = 0;
  bool operator==(const NotchPoint&) const = default;
};
// Top centre of the screen for a window of that width.
NotchPoint notch_window_position(const NotchGeometry& g, double window_width);

// What the window is created with (hidden, frameless, transparent, fixed
// size, always on top, no task-bar entry, never focused).
struct NotchWindowSpec {
  std::string label = kNotchLabel;
  std::string page = kNotchPage;
  std::string title;
  double width = 0, height = 0, x = 0, y = 0;
};
NotchWindowSpec notch_window_spec(const NotchGeometry& g);
// "Notch window created: physical_notch=false, notch=140x32, window=380x36, position=(530, 0)"
std::string notch_window_created_log_line(const NotchGeometry& g);

// Holds the measured geometry; written once by the setup step.
class NotchGeometryState {
 public:
  // Stores `g` unless a geometry is already stored. Returns whether it stored.
  bool store_if_absent(const NotchGeometry& g);
  std::optional<NotchGeometry> read() const;

 private:
  mutable std::mutex mutex_;
  std::optional<NotchGeometry> geometry_;
};

// The notch window as these bodies need it (the GTK side marshals each call
// to the main thread). Lengths are logical pixels.
class NotchWindow {
 public:
  virtual ~NotchWindow() = default;
  virtual Error set_inner_size(double width, double height) = 0;
  virtual Error move_to(double x, double y) = 0;
  virtual void show() = 0;
  // Outer width in logical pixels; none when it or the scale cannot be read.
  virtual std::optional<double> outer_width() = 0;
};

// Command `get_notch_geometry`: the stored geometry, or null when none is stored.
nlohmann::ordered_json get_notch_geometry(const NotchGeometryState& state);

// Command `resize_notch_window`: clamps the width, resizes and re-centres;
// `window` null gives "notch window not found". Does not show the window.
Error resize_notch_window(const NotchGeometryState& state, NotchWindow* window, double width);

// Re-centres and shows the window before each notch update; never fails.
void reposition_notch_window(const NotchGeometryState& state, NotchWindow* window);

inline constexpr const char* kNotchWindowNotFound = "notch window not found";

}  // namespace kova::notch
