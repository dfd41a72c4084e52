/*
 * Wraps the framework's notch window in the NotchWindow interface, so that the geometry code can
 * size, move and show it without knowing the framework.
 */
#include "src/notch/notch_window.h"

namespace kova::notch {

namespace {

class NotchWindowAdapter : public NotchWindow {
 public:
  explicit NotchWindowAdapter(fw::Window* w) : w_(w) {}
  Error set_inner_size(double width, double height) override {
    w_->set_size({width, height});
    return std::nullopt;
  }
  Error move_to(double x, double y) override {
    w_->set_position({x, y});
    return std::nullopt;
  }
  void show() override { w_->show(); }
  std::optional<double> outer_width() override { return w_->inner_size().width; }

 private:
  // Borrowed, not owned: the adapter must not outlive the window. notch_window_of makes sure it is
  // not null.
  fw::Window* w_;
};

}  // namespace

std::unique_ptr<NotchWindow> notch_window_of(fw::App& app) {
  fw::Window* w = app.get_window(kNotchLabel);
  if (!w) return nullptr;
  return std::make_unique<NotchWindowAdapter>(w);
}

}  // namespace kova::notch
