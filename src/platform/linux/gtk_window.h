#pragma once
// One top-level window holding one web view of our pages.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "src/framework/app.h"
#include "src/platform/linux/gobject_ptr.h"

namespace kova::platform {

class LinuxApp;

class LinuxWindow : public fw::Window {
 public:
  // `related`: a view whose web process this one shares.
  LinuxWindow(LinuxApp& app, const fw::WindowOptions& o, bool automation_view, WebKitWebView* related = nullptr);
  ~LinuxWindow() override;
  std::string label() const override;
  void show() override;
  void hide() override;
  void set_focus() override;
  void unminimize() override;
  bool is_visible() const override;
  bool is_minimized() const override;
  void set_position(fw::Position p) override;
  void set_size(fw::Size s) override;
  fw::Size inner_size() const override;
  fw::Position outer_position() const override;
  double scale_factor() const override;
  std::string title() const override;
  std::string url() const override;
  void eval(const std::string& script) override;
  WebKitWebView* view() const;
  void pin_size(double width, double height);
  GtkWidget* widget() const;
  void close();

 private:
  // Makes view_ and wires it up; `related`: a view whose web process it shares.
  void build_view(WebKitWebView* related, bool automation_view);
  // After a crash a reload would start a process of its own; a new view related to the main
  // one comes back in the main page's process instead.
  void rebuild_view();
  void allow_file_addresses();
  void log_page_for_tests();
  // Puts view_ in sight, or for a view that joins a running web process, once its first page has
  // committed.
  void show_view();
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* ev, gpointer self);

  LinuxApp& app_;
  std::string label_;
  GObjectPtr<WebKitUserContentManager> ucm_;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  bool minimized_ = false;
  bool resizable_ = true;
  bool transparent_ = false;
  bool shares_process_ = false;  // made as a related view
  bool file_grant_pending_ = false;
  bool view_waits_for_commit_ = false;
  std::string start_url_;
  guint rebuild_source_ = 0;
  std::vector<gint64> recoveries_;  // monotonic µs of the latest reloads after a crash
};

}  // namespace kova::platform
