#pragma once
// The GTK 3 / WebKitGTK 4.1 implementation of the application framework.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/framework/app.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;

namespace kova::platform {

struct LinuxOptions {
  bool automation = false;        // let WebKitWebDriver drive the main window
  std::vector<std::string> argv;  // the process's arguments, program path first
};

class LinuxWindow;

class LinuxApp : public fw::App {
 public:
  explicit LinuxApp(LinuxOptions options);
  ~LinuxApp() override;

  // Takes over the main thread; runs setup, then the event loop. Never returns.
  [[noreturn]] void run(std::function<void(fw::App&, const fw::RunEvent&)> run_handler);

  void run_on_main(std::function<void()> fn) override;
  bool on_main_thread() const override;
  void exit(int code) override;
  fw::Window* get_window(const std::string& label) override;
  fw::Window* create_window(const fw::WindowOptions& options) override;
  std::vector<std::string> window_labels() const override;
  std::optional<fw::Monitor> primary_monitor() override;
  void when_page_settled(const std::string& label, unsigned max_wait_ms, std::function<void()> fn) override;
  void release_page_memory(const std::string& label, std::function<void(std::optional<double>)> done) override;

  // Used by the window glue.
  void on_script_message(LinuxWindow& w, const std::string& message);
  void on_page_started(LinuxWindow& w);
  void on_page_loaded(LinuxWindow& w);
  void on_window_destroyed(const std::string& label);
  bool on_close_requested(const std::string& label);
  WebKitWebContext* web_context() const { return web_context_; }
  // The view whose web process the window `label` shares: the main window's, for the others.
  WebKitWebView* view_to_share(const std::string& label) const;
  // <scheme>://localhost, the origin of our pages.
  std::string origin() const { return ctx_.scheme + "://localhost"; }
  bool automation() const { return options_.automation; }
  WebKitWebView* automation_view_for_main();
  // Runs when the X display goes away under the app (the session ended without a signal).
  void set_on_display_lost(std::function<void()> fn) { on_display_lost_ = std::move(fn); }
  void display_lost();

 private:
  void init_web_context();
  void make_deferred_windows_by_fallback();

  LinuxOptions options_;
  std::thread::id main_thread_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<LinuxWindow>> windows_;
  std::function<void(fw::App&, const fw::RunEvent&)> run_handler_;
  int exit_code_ = 0;
  bool exiting_ = false;
  bool deferred_scheduled_ = false;
  // Settle waits pending on the main page, and a fallback that came during one of them.
  int main_settling_ = 0;
  bool fallback_due_ = false;
  std::function<void()> on_display_lost_;
};

// Directory for the webview's persistent storage: <data home>/<folder_name>/webview.
std::string web_data_dir(const std::string& folder_name);

}  // namespace kova::platform
