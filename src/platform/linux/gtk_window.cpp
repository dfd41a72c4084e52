#include "src/platform/linux/gtk_window.h"

#include <cstdio>
#include <cstdlib>

#include "src/platform/linux/gtk_app.h"
#include "src/platform/linux/gtk_file_drop.h"
#include "src/platform/linux/webkit_render_policy.h"
#include "src/platform/linux/webkit_startup_trace.h"

namespace kova::platform {

namespace {

// The page bridge's post function: WebKit's script-message handler of that name, registered below.
std::string post_function(const std::string& handler) {
  return "(() => { const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[" +
         fw::json(handler).dump() + "]; return h && ((text) => h.postMessage(text)); })()";
}

}  // namespace

LinuxWindow::LinuxWindow(LinuxApp& app, const fw::WindowOptions& o, bool automation_view, WebKitWebView* related)
    : app_(app), label_(o.label) {
  ucm_.reset(webkit_user_content_manager_new());
  const std::string ours = app.context().scheme + "://*/*";
  const char* allow[] = {ours.c_str(), nullptr};
  const std::string& handler = app.context().page_message_handler;
  std::string src = app.page_script(label_, post_function(handler));
  WebKitUserScript* script = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm_.get(), script);
  webkit_user_script_unref(script);
  g_signal_connect(ucm_.get(), ("script-message-received::" + handler).c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler(ucm_.get(), handler.c_str());
  add_startup_trace_script(ucm_.get(), label_, ours);

  transparent_ = o.transparent;
  shares_process_ = related != nullptr;
  build_view(related, automation_view);
  // The page's web process takes longest to come up: its start goes first, the window after.
  start_url_ = o.url;
  if (!start_url_.starts_with(app.context().scheme + ":")) start_url_ = app.origin() + "/" + start_url_;
  webkit_web_view_load_uri(view_, start_url_.c_str());

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), o.title.c_str());
  resizable_ = o.resizable;
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(o.width), static_cast<int>(o.height));
  if (!resizable_) {
    // GTK's own fixed-size mode sizes the window from its content and keeps its first size as the
    // least; equal minimum and maximum hints keep the user out and still let the shell resize it.
    pin_size(o.width, o.height);
  } else if (o.min_width || o.min_height) {
    GdkGeometry g{};
    g.min_width = static_cast<int>(o.min_width.value_or(0));
    g.min_height = static_cast<int>(o.min_height.value_or(0));
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(GTK_WINDOW(window_), o.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window_), o.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), o.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), o.skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), o.focusable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), o.focus);
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* v = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, v);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  if (o.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (o.x && o.y) gtk_window_move(GTK_WINDOW(window_), static_cast<int>(*o.x), static_cast<int>(*o.y));
  const auto& ctx = app.context();
  if (ctx.icon_rgba) {
    g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_data(ctx.icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, ctx.icon_width,
                                                         ctx.icon_height, ctx.icon_width * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  if (startup_trace_on()) {
    auto* phase = new std::string("window:" + label_);
    g_signal_connect_data(
        window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
          startup_trace(*static_cast<std::string*>(p));
          return FALSE;
        }),
        phase, [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));
  }
  show_view();
  if (o.visible) gtk_widget_show(window_);
}

LinuxWindow::~LinuxWindow() {
  if (rebuild_source_) g_source_remove(rebuild_source_);
}

void LinuxWindow::build_view(WebKitWebView* related, bool automation_view) {
  // A related view takes its web context (and process) from the other view.
  if (related)
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm_.get(), nullptr));
  else
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(),
                                         "user-content-manager", ucm_.get(), "is-controlled-by-automation",
                                         automation_view ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, std::getenv("KOVA_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Without a GPU, compositing runs GL on the CPU: tens of MB per page and slower first frames.
  if (draw_without_compositing())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (transparent_) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  if (app_.automation()) {
    log_page_for_tests();
    // A driven app is under test and WebKit grants it capture by itself: it records from WebKit's
    // mock microphone, not from whatever sound devices the test machine has.
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  }
  // The page decides what a drop means by what lies under it, in its own (zoomed) pixels.
  auto page_point = [this](DropPoint at) {
    double zoom = webkit_web_view_get_zoom_level(view_);
    if (!(zoom > 0)) zoom = 1;
    return fw::ordered_json{{"x", at.x / zoom}, {"y", at.y / zoom}};
  };
  watch_file_drops(
      view_,
      [this, page_point](std::vector<std::string> paths, DropPoint at) {
        app_.dropped_files().remember(label_, paths);
        app_.emit_live(label_, app_.context().drop_event,
                       fw::ordered_json{{"type", "drop"}, {"paths", std::move(paths)}, {"position", page_point(at)}});
      },
      [this, page_point](std::optional<DropPoint> at) {
        fw::ordered_json event{{"type", at ? "over" : "leave"}, {"paths", fw::ordered_json::array()}};
        if (at) event["position"] = page_point(*at);
        app_.emit_live(label_, app_.context().drop_event, event);
      });
  allow_file_addresses();
}

// For the tests that drive the app: the page's console goes to stdout and every failed load to
// stderr, so that a page that stumbled (a chunk that did not load, say) leaves a trace in the log.
void LinuxWindow::log_page_for_tests() {
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view_), TRUE);
  g_signal_connect(view_, "resource-load-started",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer) {
                     g_signal_connect(resource, "failed", G_CALLBACK(+[](WebKitWebResource* r, GError* e, gpointer) {
                                        std::fprintf(stderr, "page load failed: %s: %s\n",
                                                     webkit_web_resource_get_uri(r), e ? e->message : "?");
                                      }),
                                      nullptr);
                   }),
                   nullptr);
}

// WebKit's web process crashes (a null dereference, SIGSEGV) when a page it already hosts for
// another view becomes visible before that page's first load has committed. A window made and shown
// in one turn (the notch at a dictation's first press) did that, and so did every view brought back
// after a crash into a window that is showing, which took the shared process down again each time.
// The main view is the first page of its process and is not affected.
void LinuxWindow::show_view() {
  view_waits_for_commit_ = shares_process_;
  if (!view_waits_for_commit_) gtk_widget_show(GTK_WIDGET(view_));
}

std::string LinuxWindow::label() const { return label_; }

void LinuxWindow::show() {
  if (!window_) return;
  gtk_widget_show(window_);
}

void LinuxWindow::hide() {
  if (window_) gtk_widget_hide(window_);
}

void LinuxWindow::set_focus() {
  // Presenting would also restore a minimised window; focusing leaves it as it is.
  if (window_ && !minimized_) gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
}

void LinuxWindow::unminimize() {
  if (!window_) return;
  gtk_window_deiconify(GTK_WINDOW(window_));
  minimized_ = false;  // the state event follows later; a focus right after must not wait for it
}

bool LinuxWindow::is_visible() const { return window_ && gtk_widget_get_visible(window_); }

bool LinuxWindow::is_minimized() const { return minimized_; }

void LinuxWindow::set_position(fw::Position p) {
  if (window_) gtk_window_move(GTK_WINDOW(window_), static_cast<int>(p.x), static_cast<int>(p.y));
}

void LinuxWindow::set_size(fw::Size s) {
  if (!window_) return;
  if (!resizable_) pin_size(s.width, s.height);
  gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(s.width), static_cast<int>(s.height));
}

fw::Size LinuxWindow::inner_size() const {
  int w = 0, h = 0;
  if (window_) gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return {double(w), double(h)};
}

fw::Position LinuxWindow::outer_position() const {
  int x = 0, y = 0;
  if (window_) gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return {double(x), double(y)};
}

double LinuxWindow::scale_factor() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1.0; }

std::string LinuxWindow::title() const {
  const char* t = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
  return t ? t : "";
}

std::string LinuxWindow::url() const {
  const char* u = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return u ? u : "";
}

void LinuxWindow::eval(const std::string& script) {
  if (view_)
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

WebKitWebView* LinuxWindow::view() const { return view_; }

void LinuxWindow::pin_size(double width, double height) {
  GdkGeometry g{};
  g.min_width = g.max_width = static_cast<int>(width);
  g.min_height = g.max_height = static_cast<int>(height);
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &g,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

GtkWidget* LinuxWindow::widget() const { return window_; }

void LinuxWindow::close() {
  if (window_) gtk_widget_destroy(window_);
}

void LinuxWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* w = static_cast<LinuxWindow*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;  // our global only ever posts strings
  g_autofree gchar* text = jsc_value_to_string(value);
  std::string msg = text ? text : "";
  w->app_.on_script_message(*w, msg);
}

void LinuxWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer self) {
  auto* w = static_cast<LinuxWindow*>(self);
  if (startup_trace_on() && ev == WEBKIT_LOAD_STARTED) startup_trace("load-started:" + w->label_);
  if (startup_trace_on() && ev == WEBKIT_LOAD_COMMITTED) startup_trace("load-committed:" + w->label_);
  if (startup_trace_on() && ev == WEBKIT_LOAD_FINISHED) startup_trace("load-finished:" + w->label_);
  if (w->view_waits_for_commit_ && (ev == WEBKIT_LOAD_COMMITTED || ev == WEBKIT_LOAD_FINISHED)) {
    w->view_waits_for_commit_ = false;
    gtk_widget_show(GTK_WIDGET(w->view_));
  }
  if (ev == WEBKIT_LOAD_STARTED || ev == WEBKIT_LOAD_COMMITTED) w->app_.on_page_started(*w);
  if (ev == WEBKIT_LOAD_FINISHED) w->app_.on_page_loaded(*w);
}

GtkWidget* LinuxWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void LinuxWindow::on_view_close(WebKitWebView*, gpointer self) { static_cast<LinuxWindow*>(self)->close(); }

gboolean LinuxWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<LinuxWindow*>(self);
  return w->app_.on_close_requested(w->label_) ? FALSE : TRUE;
}

void LinuxWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<LinuxWindow*>(self);
  w->window_ = nullptr;
  w->view_ = nullptr;
  w->app_.on_window_destroyed(w->label_);
}

gboolean LinuxWindow::on_state(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
  static_cast<LinuxWindow*>(self)->minimized_ = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

}  // namespace kova::platform
