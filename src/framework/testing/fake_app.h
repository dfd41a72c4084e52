/*
 * Stands in for windows and the event loop by recording what it is asked to do. Work meant for the
 * main thread or the background runs at once on the caller's thread, so its effects are there when
 * the call returns. Waits for a settled page are the exception: they queue up until the test calls
 * settle_pages.
 */
#pragma once
// An application without a display, for tests of dispatch and command handling.
#include <map>
#include <memory>
#include <vector>

#include "src/framework/app.h"

namespace kova::fw::testing {

// A window that records the scripts run in its page.
class FakeWindow : public Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  void show() override { visible = true; }
  void hide() override { visible = false; }
  void set_focus() override {}
  void unminimize() override { minimized = false; }
  bool is_visible() const override { return visible; }
  bool is_minimized() const override { return minimized; }
  void set_position(Position p) override { position = p; }
  void set_size(Size s) override { size = s; }
  Size inner_size() const override { return size; }
  Position outer_position() const override { return position; }
  double scale_factor() const override { return scale; }
  std::string title() const override { return "title of " + label_; }
  std::string url() const override { return "kovabox://localhost/index.html"; }
  void eval(const std::string& script) override { scripts.push_back(script); }

  // Open to the test, which sets here what no method does, such as `minimized = true` or another
  // scale.
  bool visible = true, minimized = false;
  Size size{800, 600};
  Position position{10, 20};
  double scale = 1.0;
  std::vector<std::string> scripts;

 private:
  std::string label_;
};

class FakeApp : public App {
 public:
  void emit(const std::string& event, const ordered_json& payload) override {
    // "*" stands where emit_to records a label, so a test can tell the two apart.
    emitted.push_back({"*", event, payload});
  }
  void emit_to(const std::string& label, const std::string& event, const ordered_json& payload) override {
    emitted.push_back({label, event, payload});
  }
  void run_on_main(std::function<void()> fn) override { fn(); }
  void run_in_background(std::function<void()> fn) override { fn(); }
  bool on_main_thread() const override { return true; }
  // Only notes the code and returns, so the test goes on; -1 is the value before any call.
  void exit(int code) override { exit_code = code; }
  Window* get_window(const std::string& label) override {
    auto it = windows.find(label);
    // A label without a window goes to create_deferred_window rather than giving null straight
    // away.
    return it == windows.end() ? create_deferred_window(label) : it->second.get();
  }
  Window* create_window(const WindowOptions& o) override {
    // The lookup adds an empty pointer for a new label, which the next line fills. A second call
    // with the same label gives the existing window, with its state and recorded scripts.
    auto& w = windows[o.label];
    if (!w) w = std::make_unique<FakeWindow>(o.label);
    return w.get();
  }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    // Created windows come first, in the map's sorted order, then the deferred ones.
    for (const auto& [label, _] : windows) labels.push_back(label);
    for (const auto& label : deferred_labels()) labels.push_back(label);
    return labels;
  }
  std::optional<Monitor> primary_monitor() override { return std::nullopt; }
  // Kept until settle_pages(), as a page takes its time to settle.
  void when_page_settled(const std::string& label, unsigned max_wait_ms, std::function<void()> fn) override {
    // The longest wait is only recorded; no timer runs here.
    settle_waits.push_back({label, max_wait_ms, std::move(fn)});
  }
  void settle_pages() {
    // The list is taken out before the callbacks run, so one that calls when_page_settled does not
    // change the vector being looped over; its wait stays for the next settle_pages.
    auto waits = std::move(settle_waits);
    settle_waits.clear();
    for (auto& w : waits) w.fn();
  }

  // Calls and waits for the outcome (async commands settle from another thread).
  Outcome call(const std::string& cmd, json args = json::object(), const std::string& label = "main",
               bool bytes = false, bool local = true);

  struct Emitted {
    std::string label, event;
    ordered_json payload;
  };
  std::vector<Emitted> emitted;
  struct SettleWait {
    std::string label;
    unsigned max_wait_ms;
    std::function<void()> fn;
  };
  std::vector<SettleWait> settle_waits;
  int exit_code = -1;
  // Owns the windows. Pointers handed out stay good while others are added, as each window has its
  // own allocation.
  std::map<std::string, std::unique_ptr<FakeWindow>> windows;
};

}  // namespace kova::fw::testing
