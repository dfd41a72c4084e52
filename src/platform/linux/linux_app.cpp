/*
 * Runs the application on GTK and WebKitGTK: its windows, the commands its pages send and the
 * events they receive. run() starts GTK, registers the built-in commands and builds the web
 * context before a window can exist, then stays in the GTK loop until exit(). A page's call comes
 * in through its window's message handler, passes the key check in on_script_message and goes to
 * dispatch; the answer returns as script evaluated in the window that then has the same label.
 * Events pass through events_, which settles whether a page gets them now. Work from other threads
 * enters through run_on_main.
 */
#include "src/platform/linux/linux_app.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sodium.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "src/lib/json_util.h"
#include "src/platform/linux/page_script.h"

namespace kova::platform {

namespace {

// 64 shifted left by 20 bits is 67,108,864 bytes, or 64 MiB. A message of exactly that size
// passes; one byte more gets a failure reply.
constexpr std::size_t kMaxIpcMessage = 64u << 20;
// Xlib's I/O error handler takes no user data, so run() leaves the app here for it to find.
LinuxApp* g_display_owner = nullptr;

// A variable that is set but empty counts as unset, so an empty XDG_DATA_HOME gives the fallback
// and not a path that starts at the root.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

bool has_prefix(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

}  // namespace

// With HOME=/home/u and no XDG_DATA_HOME this gives /home/u/.local/share/kovabox/webview.
std::string web_data_dir() {
  std::string home = env_or("HOME", "/tmp");
  return env_or("XDG_DATA_HOME", home + "/.local/share") + "/kovabox/webview";
}

// Wraps one GTK top-level window and the web view inside it. The widgets can go before the wrapper
// does: on_destroy then nulls window_ and view_, which is why the public calls test them and
// otherwise do nothing or return a neutral value, such as 1.0 for the scale or an empty title.
// LinuxApp frees the wrapper a little later, in on_window_destroyed.
class LinuxWindow : public fw::Window {
 public:
  // The app's web context must exist already. The load is the last step, so the first page already
  // meets the injected script, the message handler and the navigation policy.
  LinuxWindow(LinuxApp& app, const fw::WindowOptions& o, bool automation_view) : app_(app), label_(o.label) {
    ucm_ = webkit_user_content_manager_new();
    const char* allow[] = {"kovabox://*/*", nullptr};
    std::string src = app.page_script(label_);
    // The script carries the IPC key, so it is injected only into the top frame of pages on our
    // scheme and never into a framed page. Document start puts it ahead of the page's own scripts,
    // which can then rely on the global.
    WebKitUserScript* script = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm_, script);
    webkit_user_script_unref(script);
    // Connected before the handler name is registered, so that no message can arrive while nobody
    // listens.
    g_signal_connect(ucm_, "script-message-received::kovabox", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler(ucm_, "kovabox");

    // The context, the content manager and the automation flag can only be given at construction,
    // hence g_object_new with properties and no setters afterwards.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                         "user-content-manager", ucm_, "is-controlled-by-automation",
                                         automation_view ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, std::getenv("KOVA_DEVTOOLS") != nullptr);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    if (o.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view_, &clear);
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), o.title.c_str());
    resizable_ = o.resizable;
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(o.width), static_cast<int>(o.height));
    if (!resizable_) {
      // GTK's own fixed-size mode sizes the window from its content and keeps its first size as the
      // least; equal minimum and maximum hints keep the user out and still let the shell resize it.
      pin_size(o.width, o.height);
    } else if (o.min_width || o.min_height) {
      // A missing bound becomes 0, which limits nothing: a min_width of 400 alone gives a minimum
      // of 400 by 0.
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
      // The visual must be chosen before the window is realized, which showing it does, so this
      // stays ahead of gtk_widget_show. On a screen without an RGBA visual the window keeps its
      // default one.
      if (GdkVisual* v = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, v);
      gtk_widget_set_app_paintable(window_, TRUE);
    }
    if (o.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    // Both coordinates are needed; a lone x or y is ignored.
    if (o.x && o.y) gtk_window_move(GTK_WINDOW(window_), static_cast<int>(*o.x), static_cast<int>(*o.y));
    const auto& ctx = app.context();
    if (ctx.icon_rgba) {
      // The pixbuf uses the pixels in place and has no free function, so icon_rgba must outlive
      // the icon. Rows are packed at four bytes a pixel: a 32 pixel wide icon has a row stride of
      // 128.
      GdkPixbuf* icon = gdk_pixbuf_new_from_data(ctx.icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, ctx.icon_width,
                                                 ctx.icon_height, ctx.icon_width * 4, nullptr, nullptr);
      gtk_window_set_icon(GTK_WINDOW(window_), icon);
      g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
    gtk_widget_show(GTK_WIDGET(view_));
    if (o.visible) gtk_widget_show(window_);

    std::string url = o.url;
    // A relative address such as index.html is put under our origin; one that already names the
    // scheme is loaded as it is.
    if (!has_prefix(url, "kovabox:")) url = app.origin() + "/" + url;
    webkit_web_view_load_uri(view_, url.c_str());
  }

  // Only the content manager is ours to release. The view belongs to the window, and GTK has
  // destroyed both by the time on_window_destroyed schedules this delete.
  ~LinuxWindow() override { g_object_unref(ucm_); }

  std::string label() const override { return label_; }
  void show() override {
    if (!window_) return;
    gtk_widget_show(window_);
  }
  void hide() override {
    if (window_) gtk_widget_hide(window_);
  }
  void set_focus() override {
    // Presenting would also restore a minimised window; focusing leaves it as it is.
    if (window_ && !minimized_) gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  }
  void unminimize() override {
    if (!window_) return;
    gtk_window_deiconify(GTK_WINDOW(window_));
    minimized_ = false;  // the state event follows later; a focus right after must not wait for it
  }
  bool is_visible() const override { return window_ && gtk_widget_get_visible(window_); }
  bool is_minimized() const override { return minimized_; }
  void set_position(fw::Position p) override {
    if (window_) gtk_window_move(GTK_WINDOW(window_), static_cast<int>(p.x), static_cast<int>(p.y));
  }
  void set_size(fw::Size s) override {
    if (!window_) return;
    // The pin moves first, because the old hints would hold the resize back: a window pinned at
    // 400 by 300 could not grow to 500 by 300 while its maximum width is still 400.
    if (!resizable_) pin_size(s.width, s.height);
    gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(s.width), static_cast<int>(s.height));
  }
  fw::Size inner_size() const override {
    int w = 0, h = 0;
    if (window_) gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return {double(w), double(h)};
  }
  fw::Position outer_position() const override {
    int x = 0, y = 0;
    if (window_) gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return {double(x), double(y)};
  }
  double scale_factor() const override { return window_ ? gtk_widget_get_scale_factor(window_) : 1.0; }
  std::string title() const override {
    const char* t = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
    return t ? t : "";
  }
  std::string url() const override {
    const char* u = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return u ? u : "";
  }
  void eval(const std::string& script) override {
    // Fire and forget: with no callback, neither the script's result nor an exception in it comes
    // back. The length -1 means the text ends at its first NUL.
    if (view_) webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  WebKitWebView* view() const { return view_; }
  // Equal minimum and maximum hints leave a single allowed size. window_ must not be null here;
  // the constructor calls this after making the window, and set_size tests it first.
  void pin_size(double width, double height) {
    GdkGeometry g{};
    g.min_width = g.max_width = static_cast<int>(width);
    g.min_height = g.max_height = static_cast<int>(height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &g, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  GtkWidget* widget() const { return window_; }
  // Destroying the widget directly sends no delete-event, so the window handler is not asked with
  // CloseRequested and cannot prevent it. on_destroy still runs and reports Destroyed.
  void close() {
    if (window_) gtk_widget_destroy(window_);
  }

 private:
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;  // our global only ever posts strings
    gchar* text = jsc_value_to_string(value);
    std::string msg = text ? text : "";
    g_free(text);
    // The window comes from the signal's user data and not from the message, so a page cannot
    // claim another window's label.
    w->app_.on_script_message(*w, msg);
  }

  // TRUE tells WebKit that the decision was made here; FALSE leaves it to WebKit's default
  // handling. A top-level load is judged at its response, before the new document replaces the
  // current page.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    // The slash belongs to the test: without it, an address whose host merely begins like ours
    // would count as our own.
    auto ours = [&](const std::string& uri) { return has_prefix(uri, w->app_.origin() + "/") || uri == "about:blank"; };
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // No second webview: links that ask for a new window go to the system handler.
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      std::string uri = raw ? raw : "";
      // The user gesture is required so that a script acting alone cannot start outside programs.
      // An address with another scheme is dropped, and in either case the request is ignored
      // below, so no window opens here.
      if (webkit_navigation_action_is_user_gesture(action) &&
          (has_prefix(uri, "http://") || has_prefix(uri, "https://") || has_prefix(uri, "mailto:") ||
           has_prefix(uri, "tel:")))
        g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // frames (web preview) navigate freely
    // Our windows only ever show our own pages at the top level.
    auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(resp)) return FALSE;
    const char* raw = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(resp));
    if (ours(raw ? raw : "")) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    // Reset at both points: the old page keeps running between the start of a load and its commit,
    // and could register listeners again after the first reset.
    if (ev == WEBKIT_LOAD_STARTED || ev == WEBKIT_LOAD_COMMITTED) w->app_.on_page_started(*w);
  }

  // Returning no view tells WebKit that the page's request for a new window is not met.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_view_close(WebKitWebView*, gpointer self) { static_cast<LinuxWindow*>(self)->close(); }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    // GTK goes on to destroy the window on FALSE and keeps it on TRUE, the reverse of what
    // on_close_requested returns.
    return w->app_.on_close_requested(w->label_) ? FALSE : TRUE;
  }

  // The pointers are cleared before the app is told, because its Destroyed handler can still find
  // this window by label and call it.
  static void on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    w->window_ = nullptr;
    w->view_ = nullptr;
    w->app_.on_window_destroyed(w->label_);
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
    // This also catches minimising done by the user or the window manager, which no method here
    // sees. FALSE lets other handlers have the event too.
    static_cast<LinuxWindow*>(self)->minimized_ = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }

  LinuxApp& app_;
  std::string label_;
  // A reference of our own, dropped in the destructor.
  WebKitUserContentManager* ucm_ = nullptr;
  // Borrowed: the window took over the view's floating reference when it was added as a child.
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  bool minimized_ = false;
  bool resizable_ = true;
};

namespace {

// Answers one request for an address on our scheme from the app's assets. Any status but 200 sends
// the asset's error text as text/plain in place of the body.
void serve_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<LinuxApp*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string u = uri ? uri : "";
  // kovabox://localhost/<path>; anything but our host is refused
  std::string prefix = app->origin();
  if (!has_prefix(u, prefix)) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  std::string path = u.substr(prefix.size());
  if (path.empty()) path = "/";
  fw::AssetResponse r = fw::serve_asset(*app->context().assets, path);
  // WebKit reads the stream after this function has returned, so the body moves to the heap and
  // belongs to the GBytes, whose free function deletes it with the last reference.
  auto* body = new std::string(r.status == 200 ? std::move(r.body) : r.error);
  gint64 length = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, so ours can go now.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(resp, r.status, r.status == 200 ? "OK" : "Internal Server Error");
  webkit_uri_scheme_response_set_content_type(resp, r.status == 200 ? r.media_type.c_str() : "text/plain");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", app->origin().c_str());
  // the fetch API reads the media type from the headers, not from the response's content type
  soup_message_headers_append(headers, "Content-Type", r.status == 200 ? r.media_type.c_str() : "text/plain");
  // The response takes ownership of the headers, so they are not freed here, unlike resp and
  // stream.
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
}

}  // namespace

// Must run on the thread that will run the GTK loop: run_on_main and on_main_thread compare
// against the thread recorded here.
LinuxApp::LinuxApp(LinuxOptions options) : options_(std::move(options)), main_thread_(std::this_thread::get_id()) {
  // A negative result is the only failure; sodium_init returns 1 when it was already initialised.
  // Without random bytes there can be no key, so the process ends.
  if (sodium_init() < 0) {
    std::fprintf(stderr, "failed to initialise the random source\n");
    std::_Exit(101);
  }
  unsigned char raw[24];
  randombytes_buf(raw, sizeof raw);
  // Two hex digits a byte and a terminating NUL: 24 bytes need 49 characters, and the key has 48.
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  ipc_key_ = hex;
}

// Defined here because LinuxWindow is a complete type only in this file, and destroying the
// windows_ map needs that.
LinuxApp::~LinuxApp() = default;

// Built when a window is constructed, so a plugin script added later does not reach windows that
// already exist. Scripts follow in plugin_order_, each after a line break, so a trailing line
// comment in one cannot swallow the next.
std::string LinuxApp::page_script(const std::string& label) const {
  std::string s = page_global_script(ipc_key_, label, crash_reports_);
  for (const auto& name : plugin_order_) {
    auto it = plugins_.find(name);
    if (it != plugins_.end() && !it->second.page_script.empty()) s += "\n" + it->second.page_script;
  }
  return s;
}

// Must run before the first window, whose view is built on this context and whose page loads
// through the scheme registered here.
void LinuxApp::init_web_context() {
  std::string data = web_data_dir();
  std::string home = env_or("HOME", "/tmp");
  std::string cache = env_or("XDG_CACHE_HOME", home + "/.cache") + "/kovabox/webview";
  WebKitWebsiteDataManager* dm = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                 "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(dm);
  g_object_unref(dm);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context_, kAppScheme, serve_scheme, this, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(web_context_);
  // Secure keeps our pages from being treated as insecure content, and CORS-enabled lets them make
  // cross-origin requests to the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(sm, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kAppScheme);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    // The session asks for its view through create-web-view, so that handler can only be attached
    // once the session exists. In this mode run() creates no main window itself.
    g_signal_connect(web_context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "Kovabox");
                       webkit_application_info_set_version(info, 1, 0, 4);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                          return static_cast<LinuxApp*>(self)->automation_view_for_main();
                                        }),
                                        self);
                     }),
                     this);
  }
}

// Whether a view is controlled by automation is fixed when it is built, so the main window is made
// here with the flag set. A repeated request gets the existing view.
WebKitWebView* LinuxApp::automation_view_for_main() {
  auto it = windows_.find(ctx_.main_window.label);
  if (it != windows_.end()) return it->second->view();
  fw::WindowOptions o = ctx_.main_window;
  auto win = std::make_unique<LinuxWindow>(*this, o, true);
  WebKitWebView* v = win->view();
  windows_[o.label] = std::move(win);
  return v;
}

// A label names at most one window: for a label in use the existing window is returned and the new
// options are ignored. The window enters windows_ only after its constructor ends, so get_window
// cannot find it before that.
fw::Window* LinuxApp::create_window(const fw::WindowOptions& o) {
  auto it = windows_.find(o.label);
  if (it != windows_.end()) return it->second.get();
  auto win = std::make_unique<LinuxWindow>(*this, o, false);
  fw::Window* raw = win.get();
  windows_[o.label] = std::move(win);
  return raw;
}

fw::Window* LinuxApp::get_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::optional<fw::Monitor> LinuxApp::primary_monitor() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  // GDK may know of no primary monitor; the first one listed then stands in, and only with no
  // monitor at all is the result empty.
  if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  if (!m) return std::nullopt;
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  fw::Monitor mon;
  mon.position = {double(r.x), double(r.y)};
  mon.size = {double(r.width), double(r.height)};
  mon.scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  mon.name = model ? model : "";
  return mon;
}


bool LinuxApp::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// On the main thread fn runs at once, before this returns, so it can overtake work that other
// threads queued earlier. From another thread it is queued, and the caller must not expect it to
// be done on return.
void LinuxApp::run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  auto* heap = new std::function<void()>(std::move(fn));
  // Default priority instead of the idle one, so queued work does not wait behind redrawing. The
  // destroy callback frees the function once the source is removed.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void LinuxApp::deliver(const std::string& label, const std::string& event, const std::string& payload) {
  fw::Window* w = get_window(label);
  if (!w) return;
  // The payload must already be JSON text, since it is spliced in as a script expression; the
  // event name is quoted here. The leading test makes this a no-op in a page without our global.
  w->eval("window.__KOVABOX__&&window.__KOVABOX__.__event(" + fw::json(event).dump() + "," + payload + ")");
}

void LinuxApp::emit_to(const std::string& label, const std::string& event, const fw::ordered_json& payload) {
  // Serialised on the calling thread, so the queued lambda holds its own text and no reference to
  // the payload. Invalid UTF-8 is replaced; by default dump would throw.
  std::string text = payload.dump(-1, ' ', false, fw::json::error_handler_t::replace);
  run_on_main([this, label, event, text] {
    if (events_.offer(label, event, text)) deliver(label, event, text);
  });
}

void LinuxApp::emit(const std::string& event, const fw::ordered_json& payload) {
  std::string text = payload.dump(-1, ' ', false, fw::json::error_handler_t::replace);
  run_on_main([this, event, text] {
    // The labels are copied first, so nothing iterates over windows_ while events are delivered.
    std::vector<std::string> labels;
    for (const auto& [label, _] : windows_) labels.push_back(label);
    if (std::find(labels.begin(), labels.end(), ctx_.main_window.label) == labels.end())
      labels.push_back(ctx_.main_window.label);  // queued for a main window that is not there yet
    for (const auto& label : labels)
      if (events_.offer(label, event, text)) deliver(label, event, text);
  });
}

void LinuxApp::on_page_started(LinuxWindow& w) { events_.reset_page(w.label()); }

void LinuxApp::on_script_message(LinuxWindow& w, const std::string& message) {
  // Only our own top-level document holds the key; anything else gets no answer.
  if (!has_prefix(w.url(), origin_ + "/")) return;
  // The message must begin with exactly this text, without spaces and with the key first. It is
  // compared before any parsing, so a sender without the key gets neither a parse nor a reply.
  std::string key_field = "{\"key\":" + fw::json(ipc_key_).dump() + ",\"id\":";
  if (!has_prefix(message, key_field)) return;
  // The id is read from the raw text so that even a message that fails to parse can be answered.
  // With a 48 digit key the prefix is 63 characters long; for an id of 17, id_end is 65 and the
  // two characters from 63 are taken. No digits, or nothing after them, drops the message.
  std::size_t id_end = message.find_first_not_of("0123456789", key_field.size());
  if (id_end == key_field.size() || id_end == std::string::npos) return;
  long long id = std::atoll(message.substr(key_field.size(), id_end - key_field.size()).c_str());
  std::string label = w.label();
  // Holds the label and not the window, because a command may answer late or from another thread,
  // when the window may be gone. The label is looked up again on the main thread, and an answer
  // for a vanished window is dropped.
  fw::Reply reply([this, label, id](const fw::Outcome& o) {
    std::string value = o.ok() ? o.value->dump(-1, ' ', false, fw::json::error_handler_t::replace)
                             : fw::json(o.error).dump(-1, ' ', false, fw::json::error_handler_t::replace);
    std::string script = "window.__KOVABOX__&&window.__KOVABOX__.__settle(" + std::to_string(id) + "," +
                         (o.ok() ? "true" : "false") + "," + value + ")";
    run_on_main([this, label, script] {
      if (fw::Window* win = get_window(label)) win->eval(script);
    });
  });
  if (message.size() > kMaxIpcMessage) {
    reply(fw::Outcome::failure("IPC message too large (" + std::to_string(message.size()) + " bytes)"));
    return;
  }
  auto parsed = std::make_optional<fw::json>();
  // parse_json returns an error text on failure and nothing on success, hence the negated test
  // further down.
  if (auto err = parse_json(message, *parsed)) {
    reply(fw::Outcome::failure("invalid IPC message: " + *err));
    return;
  }
  if (!parsed->is_object()) {
    reply(fw::Outcome::failure("invalid IPC message: not an object"));
    return;
  }
  fw::Invocation inv;
  auto cmd = parsed->find("cmd");
  if (cmd == parsed->end() || !cmd->is_string()) {
    reply(fw::Outcome::failure("invalid IPC message: the command name must be a string"));
    return;
  }
  inv.command = cmd->get<std::string>();
  inv.bytes_payload = parsed->value("bytes", false) == true;
  auto args = parsed->find("args");
  inv.args = args == parsed->end() ? fw::json::object() : std::move(*args);
  // fw::json sorts object keys, so a payload {"b":1,"a":2} would reach listeners as {"a":2,"b":1}.
  // These two commands parse the message again in an order-keeping type; the others are spared the
  // second parse.
  if (inv.command == "plugin:event|emit" || inv.command == "plugin:event|emit_to") {
    auto ordered = std::make_shared<fw::ordered_json>();
    if (!parse_json(message, *ordered) && ordered->contains("args")) {
      inv.ordered_args = std::make_shared<const fw::ordered_json>(std::move((*ordered)["args"]));
    }
  }
  inv.window_label = label;
  // Holds because the address and key checks above have both passed.
  inv.local_page = true;
  dispatch(inv, reply);
}

// With no handler set the window may close; a handler keeps it open by setting prevent_close on
// the event.
bool LinuxApp::on_close_requested(const std::string& label) {
  fw::WindowEvent ev{label, fw::WindowEventKind::CloseRequested};
  if (window_handler_) window_handler_(*this, ev);
  return !ev.prevent_close;
}

// Called from inside the destroy signal, with label referring to the wrapper's own member, so the
// wrapper must outlive this call. The handler runs while the window is still in windows_, and the
// lookup comes after it because the handler may change the map.
void LinuxApp::on_window_destroyed(const std::string& label) {
  events_.reset_page(label);
  fw::WindowEvent ev{label, fw::WindowEventKind::Destroyed};
  if (window_handler_) window_handler_(*this, ev);
  auto it = windows_.find(label);
  if (it != windows_.end()) {
    // the GTK widgets are gone; free our wrapper after this signal returns
    LinuxWindow* dead = it->second.release();
    windows_.erase(it);
    g_idle_add([](gpointer p) -> gboolean {
      delete static_cast<LinuxWindow*>(p);
      return G_SOURCE_REMOVE;
    }, dead);
  }
}

// Called from Xlib's error handler with the connection already broken, so on_display_lost_ must
// not use the display. The flag lets the callback run only once.
void LinuxApp::display_lost() {
  static bool once = false;
  if (once) return;
  once = true;
  std::fprintf(stderr, "the X display connection was lost; stopping\n");
  if (on_display_lost_) on_display_lost_();
}

// The first call decides the exit code and later ones are ignored. Called during setup, before the
// loop runs, it only sets the flag, and run() then skips gtk_main.
void LinuxApp::exit(int code) {
  run_on_main([this, code] {
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void LinuxApp::handle_event_plugin(const fw::Invocation& inv, fw::Reply reply, bool listen) {
  auto event = fw::read_string(inv.call(), "event");
  if (!event.ok()) return reply(fw::Outcome::failure(event.error));
  if (!listen) {
    events_.unlisten(inv.window_label, *event.value);
    return reply(fw::Outcome::success());
  }
  auto queued = events_.listen(inv.window_label, *event.value);
  // The reply goes out before the queued events, so the page has its listen call settled when the
  // first of them arrives. Without a handler number in the arguments it returns 0.
  reply(fw::Outcome::success(inv.args.value("handler", 0)));
  for (const auto& p : queued) deliver(inv.window_label, p.event, p.payload_json);
}

void LinuxApp::register_core_plugins() {
  // Adding to a plugin name that exists extends its commands, and a repeated command name replaces
  // the earlier function.
  auto add = [this](const std::string& plugin, const std::string& cmd, fw::CommandFn fn) {
    plugins_[plugin].name = plugin;
    plugins_[plugin].commands[cmd] = std::move(fn);
  };
  auto constant = [&](const std::string& plugin, const std::string& cmd, fw::ordered_json value) {
    add(plugin, cmd, [value](fw::App&, const fw::Invocation&, fw::Reply r) { r(fw::Outcome::success(value)); });
  };
  constant("app", "name", ctx_.product.name);
  constant("app", "version", ctx_.product.version);
  constant("app", "identifier", ctx_.product.identifier);
  constant("app", "framework_version", "1.0.0");
  constant("app", "bundle_type", nullptr);
  add("event", "listen", [this](fw::App&, const fw::Invocation& i, fw::Reply r) { handle_event_plugin(i, r, true); });
  add("event", "unlisten", [this](fw::App&, const fw::Invocation& i, fw::Reply r) { handle_event_plugin(i, r, false); });
  // The registered commands outlive this function, so they capture this helper by value; a
  // reference would dangle.
  auto emit_cmd = [this](const fw::Invocation& i, fw::Reply r, bool targeted) {
    auto event = fw::read_string(i.call(), "event");
    if (!event.ok()) return r(fw::Outcome::failure(event.error));
    fw::ordered_json payload = nullptr;
    // Prefers the copy that kept the page's key order. Without one, the payload is converted from
    // the sorted arguments, and without either it stays null.
    if (i.ordered_args && i.ordered_args->is_object() && i.ordered_args->contains("payload"))
      payload = (*i.ordered_args)["payload"];
    else if (i.args.is_object() && i.args.contains("payload"))
      payload = fw::ordered_json::parse(i.args["payload"].dump());
    if (targeted) {
      // The target is a label or an object with a label field. Anything else gives an empty label,
      // and the event then goes to every window.
      auto target = i.args.value("target", fw::json());
      std::string label = target.is_string() ? target.get<std::string>()
                          : target.is_object() ? target.value("label", std::string()) : std::string();
      if (label.empty()) emit(*event.value, payload);
      else emit_to(label, *event.value, payload);
    } else {
      emit(*event.value, payload);
    }
    r(fw::Outcome::success());
  };
  add("event", "emit", [emit_cmd](fw::App&, const fw::Invocation& i, fw::Reply r) { emit_cmd(i, r, false); });
  add("event", "emit_to", [emit_cmd](fw::App&, const fw::Invocation& i, fw::Reply r) { emit_cmd(i, r, true); });

  auto window_cmd = [&](const std::string& cmd, std::function<fw::ordered_json(fw::Window&)> fn) {
    add("window", cmd, [this, fn](fw::App&, const fw::Invocation& i, fw::Reply r) {
      // Acts on the window named in the arguments, or on the calling page's own window when no
      // label string is given.
      std::string label = i.args.is_object() && i.args.value("label", fw::json()).is_string()
                              ? i.args["label"].get<std::string>()
                              : i.window_label;
      fw::Window* w = get_window(label);
      if (!w) return r(fw::Outcome::failure("window not found"));
      r(fw::Outcome::success(fn(*w)));
    });
  };
  window_cmd("show", [](fw::Window& w) { w.show(); return fw::ordered_json(nullptr); });
  window_cmd("hide", [](fw::Window& w) { w.hide(); return fw::ordered_json(nullptr); });
  window_cmd("is_visible", [](fw::Window& w) { return fw::ordered_json(w.is_visible()); });
  window_cmd("is_minimized", [](fw::Window& w) { return fw::ordered_json(w.is_minimized()); });
  window_cmd("title", [](fw::Window& w) { return fw::ordered_json(w.title()); });
  window_cmd("scale_factor", [](fw::Window& w) { return fw::ordered_json(w.scale_factor()); });
  window_cmd("inner_size", [](fw::Window& w) {
    auto s = w.inner_size();
    // GTK reports logical pixels and the page gets physical ones: a width of 800 at scale 2 is
    // returned as 1600.
    return fw::ordered_json{{"width", s.width * w.scale_factor()}, {"height", s.height * w.scale_factor()}};
  });
  window_cmd("outer_position", [](fw::Window& w) {
    auto p = w.outer_position();
    return fw::ordered_json{{"x", p.x * w.scale_factor()}, {"y", p.y * w.scale_factor()}};
  });
}

// Does not return: it ends the process with the code given to exit(), or at once with 101 when no
// display can be opened.
[[noreturn]] void LinuxApp::run(std::function<void(fw::App&, const fw::RunEvent&)> run_handler) {
  run_handler_ = std::move(run_handler);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Failed to setup app: cannot open display\n");
    std::_Exit(101);
  }
  // GTK ends the process when the X connection breaks; the sidecar must not outlive it.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    g_display_owner = this;
    // Xlib ends the process itself if this handler returns, so it lets the app react, flushes
    // stderr and leaves with code 1. _exit runs no exit handlers, which might use the dead
    // connection.
    XSetIOErrorHandler([](Display*) -> int {
      if (g_display_owner) g_display_owner->display_lost();
      std::fflush(stderr);
      _exit(1);
    });
  }
  register_core_plugins();
  init_web_context();
  // GLib calls these from the main loop and not in signal context, so exit() runs as ordinary
  // code. A signal that arrives during setup waits until the loop runs.
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(sig, [](gpointer self) -> gboolean {
      static_cast<LinuxApp*>(self)->exit(0);
      return G_SOURCE_CONTINUE;
    }, this);
  // When the loop is ready: the configured window, then the plugins' and the application's setup.
  if (!options_.automation) create_window(ctx_.main_window);
  // Plugins are set up in their registered order and before the application, whose setup can
  // therefore build on them; Ready follows both.
  for (const auto& name : plugin_order_) {
    auto it = plugins_.find(name);
    if (it != plugins_.end() && it->second.on_setup) it->second.on_setup(*this);
  }
  if (setup_) setup_(*this);
  if (run_handler_) run_handler_(*this, {fw::RunEventKind::Ready, 0});
  // gtk_main_quit only stops a loop that is running, so an exit() during setup has to be caught
  // here or the loop would start and stay.
  if (!exiting_) gtk_main();
  if (run_handler_) run_handler_(*this, {fw::RunEventKind::Exit, exit_code_});
  std::fflush(stdout);
  std::fflush(stderr);
  // Skips static destructors and exit handlers, and the app object is not destroyed either.
  // Because _exit does not flush stdio, both streams are flushed first.
  _exit(exit_code_);
}

}  // namespace kova::platform
