#pragma once
// An application without a display, for tests of dispatch and command handling.
#include <vector>

#include "src/framework/app.h"

namespace kova::fw::testing {

class FakeApp : public App {
 public:
  void emit(const std::string& event, const ordered_json& payload) override { emitted.push_back({"*", event, payload}); }
  void emit_to(const std::string& label, const std::string& event, const ordered_json& payload) override {
    emitted.push_back({label, event, payload});
  }
  void run_on_main(std::function<void()> fn) override { fn(); }
  bool on_main_thread() const override { return true; }
  void exit(int code) override { exit_code = code; }
  Window* get_window(const std::string&) override { return nullptr; }
  Window* create_window(const WindowOptions&) override { return nullptr; }
  std::vector<std::string> window_labels() const override { return {}; }
  std::optional<Monitor> primary_monitor() override { return std::nullopt; }

  // Calls and waits for the outcome (async commands settle from another thread).
  Outcome call(const std::string& cmd, json args = json::object(), const std::string& label = "main",
               bool bytes = false, bool local = true);

  struct Emitted {
    std::string label, event;
    ordered_json payload;
  };
  std::vector<Emitted> emitted;
  int exit_code = -1;
};

}  // namespace kova::fw::testing
