#include "src/platform/linux/gtk_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "src/framework/scopes.h"
#include "src/platform/linux/gtk_app.h"
#include "src/platform/linux/gtk_file_drop.h"
#include "src/platform/linux/webkit_media_permission.h"
#include "src/platform/linux/webkit_render_policy.h"
#include "src/platform/linux/webkit_startup_trace.h"

namespace kova::platform {

namespace {

bool has_prefix(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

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
  if (!has_prefix(start_url_, app.context().scheme + ":")) start_url_ = app.origin() + "/" + start_url_;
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

// WebKit ends a web process that sends it the address of a local file it was not told the process
// may read, and its own refusal of a framed page's redirect to file: sends one: the app's page
// would go down with the frame. A file load started here tells WebKit the process may read files,
// which it can anyway (it runs unsandboxed, as the user); the load itself is refused in
// on_decide_policy, and no page in our views can load a file.
void LinuxWindow::allow_file_addresses() {
  file_grant_pending_ = true;
  webkit_web_view_load_uri(view_, "file:///");
}

void LinuxWindow::rebuild_view() {
  if (!window_ || !view_) return;
  const std::string current = url();
  const std::string uri = has_prefix(current, app_.origin() + "/") ? current : start_url_;
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));  // the window held its only reference
  build_view(app_.view_to_share(label_), false);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  show_view();
  webkit_web_view_load_uri(view_, uri.c_str());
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

// The composer's recorder in the main window may use the microphone.
gboolean LinuxWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
  auto* w = static_cast<LinuxWindow*>(self);
  return answer_media_request(view, request, w->label_ == w->app_.context().main_window.label, w->app_.origin());
}

gboolean LinuxWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer self) {
  auto* w = static_cast<LinuxWindow*>(self);
  auto ours = [&](const std::string& uri) { return has_prefix(uri, w->app_.origin() + "/") || uri == "about:blank"; };
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second webview: links that ask for a new window go to the system handler.
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = raw ? raw : "";
    const auto& outside = w->app_.context().outside_links;
    if (webkit_navigation_action_is_user_gesture(action) &&
        std::any_of(outside.begin(), outside.end(), [&](const std::string& start) { return has_prefix(uri, start); }))
      g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    // No view or frame of ours loads a local file, and a redirect never leads to our own scheme
    // (only a frame's page can be redirected).
    const bool file = g_ascii_strncasecmp(uri.c_str(), "file:", 5) == 0;
    if (!file && !(webkit_navigation_action_is_redirect(action) && !fw::frame_may_show(w->app_.origin(), uri)))
      return FALSE;
    if (file && w->file_grant_pending_ && uri == "file:///")
      w->file_grant_pending_ = false;
    else
      std::fprintf(stderr, "refused a frame's navigation to %s\n", uri.c_str());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // Our windows only ever show our own pages at the top level. Frames (the web
  // preview) show anything but our own scheme, which would run a second app with
  // our origin and the shell's page API, and local files. A response decision
  // comes for each frame's document, and tells the main frame apart.
  auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const char* raw = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(resp));
  const std::string uri = raw ? raw : "";
  if (!webkit_response_policy_decision_is_main_frame_main_resource(resp)) {
    if (fw::frame_may_show(w->app_.origin(), uri)) return FALSE;
    std::fprintf(stderr, "refused a frame's navigation to %s\n", uri.c_str());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (ours(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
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

namespace {

// Shown in a window whose page keeps taking its web process down: a few lines that cannot bring
// the process down themselves. Enter or a click on the button loads the page again.
std::string stopped_page_html(const char* why, const std::string& uri) {
  std::string href;
  for (char c : uri) {
    if (c == '&')
      href += "&amp;";
    else if (c == '"')
      href += "&quot;";
    else if (c == '<')
      href += "&lt;";
    else
      href += c;
  }
  return std::string(
             "<!doctype html><html><head><meta charset=\"utf-8\"><title>Stopped</title><style>"
             "body{font:14px system-ui,sans-serif;background:#1c1c1e;color:#f2f2f7;margin:0;display:flex;"
             "align-items:center;justify-content:center;height:100vh}main{max-width:28em;padding:1em}"
             "a{display:inline-block;margin-top:.5em;padding:.4em 1em;border-radius:6px;background:#0a84ff;"
             "color:#fff;text-decoration:none}</style></head><body><main>"
             "<p>This window stopped: its page ") +
         why + " several times in a row, so it was not loaded again.</p><a id=\"reload\" href=\"" + href +
         "\">Reload</a></main><script>document.getElementById('reload').focus()</script></body></html>";
}

}  // namespace

void LinuxWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer self) {
  auto* w = static_cast<LinuxWindow*>(self);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "crashed";
  // Windows share one web process, so each view hears of its end and brings its own page back;
  // a page that keeps taking the process down is left after a few tries.
  constexpr std::size_t kTries = 3;
  constexpr gint64 kWindowUs = 60 * G_USEC_PER_SEC;
  gint64 now = g_get_monotonic_time();
  std::erase_if(w->recoveries_, [&](gint64 t) { return now - t > kWindowUs; });
  if (w->recoveries_.size() >= kTries) {
    std::fprintf(stderr, "the web process of window %s %s again; not reloading its page\n", w->label_.c_str(), why);
    // Not a blank window: what happened, and a way back. A reload the user asks for gets its
    // own tries again.
    w->recoveries_.clear();
    const std::string current = w->url();
    const std::string uri = has_prefix(current, w->app_.origin() + "/") ? current : w->start_url_;
    w->allow_file_addresses();
    webkit_web_view_load_alternate_html(view, stopped_page_html(why, uri).c_str(), uri.c_str(), nullptr);
    return;
  }
  w->recoveries_.push_back(now);
  std::fprintf(stderr, "the web process of window %s %s; reloading its page\n", w->label_.c_str(), why);
  if (!w->shares_process_) {
    // A new process, which has to be told again that it may name files.
    const std::string current = w->url();
    const std::string uri = has_prefix(current, w->app_.origin() + "/") ? current : w->start_url_;
    w->allow_file_addresses();
    webkit_web_view_load_uri(view, uri.c_str());
    return;
  }
  // Every view hears of the crash in the same turn; once the main view has started its new
  // process, this one joins it.
  if (!w->rebuild_source_)
    w->rebuild_source_ = g_idle_add(
        [](gpointer self) -> gboolean {
          auto* me = static_cast<LinuxWindow*>(self);
          me->rebuild_source_ = 0;
          me->rebuild_view();
          return G_SOURCE_REMOVE;
        },
        w);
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
