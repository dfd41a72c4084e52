/*
 * Runs the application on GTK 3 and WebKitGTK: start-up, the main loop, the set of windows by
 * label, and the end of the process. run() opens the display, prepares the web context, makes the
 * main window, calls the setup functions and enters the loop; it ends the process instead of
 * returning. Work from other threads reaches the main thread through run_on_main. Deferred windows
 * are made when asked for, or by a timer started at the main page's first load, which gives way to
 * settle waits still pending on that page.
 */
#include "src/platform/linux/gtk_app.h"
#include "src/platform/linux/user_signals.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "src/lib/fatal.h"
#include "src/platform/linux/gtk_window.h"
#include "src/platform/linux/webkit_memory_release.h"
#include "src/platform/linux/webkit_page_settle.h"
#include "src/platform/linux/webkit_scheme_handler.h"
#include "src/platform/linux/webkit_startup_trace.h"
#include "src/platform/linux/xdg_runtime_dir.h"

namespace kova::platform {

namespace {

// Xlib passes its I/O error handler nothing but the display, so the handler finds the application
// through this pointer. run() sets it before installing the handler.
LinuxApp* g_display_owner = nullptr;

// Hidden windows (the notch) wait for the main page's start-up at most this long after its load.
constexpr guint kDeferredWindowsAfterLoadMs = 5000;

// A variable that is set but empty counts as unset, which is also what the XDG base directory
// rules ask for.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

bool has_prefix(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

// "major.minor.patch" as the automation session names it.
void set_version(WebKitApplicationInfo* info, const std::string& version) {
  // Parts that cannot be read stay 0, so "2.1" gives 2.1.0. Text after the third number is
  // ignored.
  unsigned v[3] = {0, 0, 0};
  std::sscanf(version.c_str(), "%u.%u.%u", &v[0], &v[1], &v[2]);
  webkit_application_info_set_version(info, v[0], v[1], v[2]);
}

}  // namespace

std::string web_data_dir(const std::string& folder_name) {
  std::string home = env_or("HOME", "/tmp");
  return env_or("XDG_DATA_HOME", home + "/.local/share") + "/" + folder_name + "/webview";
}

// The constructing thread is recorded as the main thread, so the object must be created on the
// thread that later calls run().
LinuxApp::LinuxApp(LinuxOptions options) : options_(std::move(options)), main_thread_(std::this_thread::get_id()) {}

// Defined here because the header only declares LinuxWindow, and destroying the window map needs
// the full type.
LinuxApp::~LinuxApp() = default;

// Has to run before the first window is made, because the window glue gets its context from
// web_context().
void LinuxApp::init_web_context() {
  std::string data = web_data_dir(ctx_.folder_name);
  std::string home = env_or("HOME", "/tmp");
  std::string cache = env_or("XDG_CACHE_HOME", home + "/.cache") + "/" + ctx_.folder_name + "/webview";
  g_autoptr(WebKitWebsiteDataManager) dm = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(dm);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  auto runtime = private_runtime_dir(ctx_.folder_name, true);
  // If there is no runtime folder, its error is passed on as the result here, so the message below
  // names the real cause. Neither failure stops the start-up.
  auto modules = runtime ? write_memory_release_module(*runtime.value) : runtime;
  if (modules)
    webkit_web_context_set_web_extensions_directory(web_context_, modules.value->c_str());
  else
    std::fprintf(stderr, "unused memory stays with the web process: %s\n", modules.error.c_str());
  if (startup_trace_on())
    g_signal_connect(web_context_, "initialize-web-extensions",
                     G_CALLBACK(+[](WebKitWebContext*, gpointer) { startup_trace("web-process"); }), nullptr);
  const char* scheme = ctx_.scheme.c_str();
  // The handler receives this as a bare pointer, so the application must outlive the context.
  webkit_web_context_register_uri_scheme(web_context_, scheme, serve_app_scheme, this, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(web_context_);
  // As a secure scheme its content is not treated as mixed content, and as a CORS-enabled one it
  // can be the target of CORS requests.
  webkit_security_manager_register_uri_scheme_as_secure(sm, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       // The session takes its own reference to the info, so the one created here
                       // is released once it has been set.
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       auto* app = static_cast<LinuxApp*>(self);
                       webkit_application_info_set_name(info, app->context().product.name.c_str());
                       set_version(info, app->context().product.version);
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

// Gives the driver the main window's view, making the window first if it does not exist yet. The
// window keeps ownership of the view.
WebKitWebView* LinuxApp::automation_view_for_main() {
  auto it = windows_.find(ctx_.main_window.label);
  if (it != windows_.end()) return it->second->view();
  fw::WindowOptions o = ctx_.main_window;
  auto win = std::make_unique<LinuxWindow>(*this, o, true);
  // Read before the window moves into the map. The pointer stays valid, since only the owning
  // pointer moves and not the window.
  WebKitWebView* v = win->view();
  windows_[o.label] = std::move(win);
  return v;
}

// A label names at most one window: if it is taken, the existing window is returned and the
// options are ignored.
fw::Window* LinuxApp::create_window(const fw::WindowOptions& o) {
  auto it = windows_.find(o.label);
  if (it != windows_.end()) return it->second.get();
  // Under automation the main window is made in the normal order and the driver's
  // session attaches to it, so its view must be one the driver may control.
  const bool driven = options_.automation && o.label == ctx_.main_window.label;
  startup_trace("window-made:" + o.label);
  auto win = std::make_unique<LinuxWindow>(*this, o, driven, view_to_share(o.label));
  fw::Window* raw = win.get();
  windows_[o.label] = std::move(win);
  return raw;
}

WebKitWebView* LinuxApp::view_to_share(const std::string& label) const {
  // Other windows share the main view's web process: one process and one parse of the shared
  // chunks less. Each view keeps its own content manager, so its page global stays its own.
  if (label == ctx_.main_window.label) return nullptr;
  // Until the main window exists there is nothing to share, and a window made before it gets null
  // here.
  auto main = windows_.find(ctx_.main_window.label);
  return main == windows_.end() ? nullptr : main->second->view();
}

void LinuxApp::when_page_settled(const std::string& label, unsigned max_wait_ms, std::function<void()> fn) {
  run_on_main([this, label, max_wait_ms, fn = std::move(fn)]() mutable {
    auto it = windows_.find(label);
    const bool main = label == ctx_.main_window.label;
    // Counted before the wait begins, so a fallback timer that fires meanwhile sees it. It is a
    // counter and not a flag because several waits may overlap.
    if (main) ++main_settling_;
    when_view_settled(it == windows_.end() ? nullptr : it->second->view(), ctx_.scheme, max_wait_ms,
                      [this, main, fn = std::move(fn)] {
                        // fn runs before the count drops, so deferred windows it makes itself are
                        // no longer left for the fallback. Only the last wait to end runs a
                        // postponed fallback.
                        fn();
                        if (main && --main_settling_ == 0 && fallback_due_) make_deferred_windows_by_fallback();
                      });
  });
}

void LinuxApp::release_page_memory(const std::string& label, std::function<void(std::optional<double>)> done) {
  run_on_main([this, label, done = std::move(done)]() mutable {
    auto it = windows_.find(label);
    release_web_process_memory(
        it == windows_.end() ? nullptr : it->second->view(), [done = std::move(done)](std::optional<MemoryRelease> r) {
          // A partial release still counts as a result: done gets its time in milliseconds, and an
          // empty optional only if there was no result.
          if (r && !r->full)
            std::fprintf(stderr, "this WebKit has no memory release of its own; only its allocator was trimmed\n");
          done(r ? std::optional<double>(r->ms) : std::nullopt);
        });
  });
}

// More than a lookup: asking for a label that has no window yet tries to make its deferred window.
fw::Window* LinuxApp::get_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? create_deferred_window(label) : it->second.get();
}

std::optional<fw::Monitor> LinuxApp::primary_monitor() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  // A display may have no primary monitor set; the first one then stands in.
  if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  if (!m) return std::nullopt;
  GdkRectangle r;
  // GDK reports application pixels, not device pixels. A 3840x2160 screen at scale factor 2 comes
  // out as 1920x1080 with scale 2.
  gdk_monitor_get_geometry(m, &r);
  fw::Monitor mon;
  mon.position = {double(r.x), double(r.y)};
  mon.size = {double(r.width), double(r.height)};
  mon.scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  // The model can be null, which must not be assigned to a std::string.
  mon.name = model ? model : "";
  return mon;
}

bool LinuxApp::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// On the main thread fn has finished when this returns; from another thread it may not have
// started. Callers must not rely on either order.
void LinuxApp::run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  auto* heap = new std::function<void()>(std::move(fn));
  // The function lives on the heap until the source is removed, and the destroy callback frees it
  // then, whether or not it ran. The priority is above that of ordinary idle work, so redrawing
  // does not hold it back.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void LinuxApp::on_page_started(LinuxWindow& w) { events_.reset_page(w.label()); }

void LinuxApp::on_page_loaded(LinuxWindow& w) {
  guard_user_signals();
  // Only the first load of the main page starts the timer; reloads and other windows do not.
  if (deferred_scheduled_ || w.label() != ctx_.main_window.label) return;
  deferred_scheduled_ = true;
  // The main page's start-up makes them once it has drawn (check_legacy_remote_sidecar); this is
  // for a page that never gets that far.
  g_timeout_add_full(
      G_PRIORITY_LOW, kDeferredWindowsAfterLoadMs,
      [](gpointer self) -> gboolean {
        // If a settle wait is still running when the 5000 ms are over, only the flag is set, and
        // the end of the last wait makes the windows.
        auto* app = static_cast<LinuxApp*>(self);
        // A start-up that has begun settling makes them itself, within its own bounded wait.
        if (app->main_settling_ > 0)
          app->fallback_due_ = true;
        else
          app->make_deferred_windows_by_fallback();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void LinuxApp::make_deferred_windows_by_fallback() {
  // Cleared first, so a settle wait that ends while the windows are being made does not start the
  // fallback again.
  fallback_due_ = false;
  if (!deferred_labels().empty()) startup_trace("deferred-windows:fallback");
  create_deferred_windows();
}

void LinuxApp::on_script_message(LinuxWindow& w, const std::string& message) {
  if (startup_trace_on()) {
    // The first call of each command, by name.
    static constexpr std::string_view kCmd = "\"cmd\":\"";
    auto at = message.find(kCmd);
    // For {"cmd":"open"} the marker is at 1 and is 7 long, so the search for the closing quote
    // starts at 8 and finds 12, which leaves the 4 characters of open.
    auto end = at == std::string::npos ? at : message.find('"', at + kCmd.size());
    if (end != std::string::npos)
      startup_trace("ipc:" + w.label() + ":" + message.substr(at + kCmd.size(), end - at - kCmd.size()));
  }
  // The slash ends the host name in the comparison, so an address whose host merely begins with
  // localhost does not count as our origin.
  receive_page_message(w.label(), has_prefix(w.url(), origin() + "/"), message);
}

std::vector<std::string> LinuxApp::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) labels.push_back(label);
  // Windows not made yet are listed too, since get_window can make them on request.
  for (const auto& label : deferred_labels()) labels.push_back(label);
  return labels;
}

bool LinuxApp::on_close_requested(const std::string& label) {
  fw::WindowEvent ev{label, fw::WindowEventKind::CloseRequested};
  if (window_handler_) window_handler_(*this, ev);
  // True lets the window close. The handler keeps it open by setting prevent_close on the event.
  return !ev.prevent_close;
}

void LinuxApp::on_window_destroyed(const std::string& label) {
  events_.drop_window(label);
  fw::WindowEvent ev{label, fw::WindowEventKind::Destroyed};
  // The handler runs while the window is still in the map, so the label can still be looked up
  // during the event.
  if (window_handler_) window_handler_(*this, ev);
  auto it = windows_.find(label);
  if (it != windows_.end()) {
    // the GTK widgets are gone; free our wrapper after this signal returns
    LinuxWindow* dead = it->second.release();
    // The map gave up ownership above, so this removes the entry without deleting the window. The
    // label is free again at once, before the idle callback has run.
    windows_.erase(it);
    g_idle_add(
        [](gpointer p) -> gboolean {
          delete static_cast<LinuxWindow*>(p);
          return G_SOURCE_REMOVE;
        },
        dead);
  }
}

// Called from inside Xlib's error handler, so the callback must not use X or GTK. Only the first
// call has an effect.
void LinuxApp::display_lost() {
  static bool once = false;
  if (once) return;
  once = true;
  std::fprintf(stderr, "the X display connection was lost; stopping\n");
  if (on_display_lost_) on_display_lost_();
}

void LinuxApp::exit(int code) {
  run_on_main([this, code] {
    // The first request decides the exit code: exit(3) after exit(0) still ends with 0.
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    // Before the loop has started there is nothing to quit; run() then sees exiting_ and does not
    // enter it.
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

[[noreturn]] void LinuxApp::run(std::function<void(fw::App&, const fw::RunEvent&)> run_handler) {
  run_handler_ = std::move(run_handler);
  startup_trace("run");
  if (!gtk_init_check(nullptr, nullptr)) {
    fatal_exit("Failed to setup app: cannot open display");
  }
  startup_trace("gtk-init");
  // GTK ends the process when the X connection breaks; the sidecar must not outlive it.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    g_display_owner = this;
    // Installed after gtk_init_check because GDK sets its own handler while opening the display,
    // and this one replaces it. _exit skips exit handlers and static destructors, which might use
    // the broken connection.
    XSetIOErrorHandler([](Display*) -> int {
      if (g_display_owner) g_display_owner->display_lost();
      std::fflush(stderr);
      _exit(1);
    });
  }
  add_core_plugins();
  guard_user_signals();
  init_web_context();
  startup_trace("web-context");
  // GLib calls these from the main loop and not in signal context, so the ordinary exit() can be
  // used. A signal that arrives during setup is handled once the loop runs.
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        sig,
        [](gpointer self) -> gboolean {
          static_cast<LinuxApp*>(self)->exit(0);
          return G_SOURCE_CONTINUE;
        },
        this);
  // When the loop is ready: the configured window, then the plugins' and the application's setup.
  create_window(ctx_.main_window);
  guard_user_signals();  // the engine has set its handlers by now
  startup_trace("main-window-made");
  // Plugins are set up in the order of this list, after the main window exists and before the
  // application's own setup.
  for (const auto& name : plugin_order_) {
    auto it = plugins_.find(name);
    if (it != plugins_.end() && it->second.on_setup) it->second.on_setup(*this);
  }
  if (setup_) setup_(*this);
  startup_trace("setup-done");
  if (run_handler_) run_handler_(*this, {fw::RunEventKind::Ready, 0});
  startup_trace("main-loop");
  // Setup or the Ready handler may already have asked to exit. There was no loop to quit at that
  // point, so entering one now would leave the process running.
  if (!exiting_) gtk_main();
  if (run_handler_) run_handler_(*this, {fw::RunEventKind::Exit, exit_code_});
  // _exit does not flush the stdio buffers, so pending output would be lost without these calls.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(exit_code_);
}

}  // namespace kova::platform
