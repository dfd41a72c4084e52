// Bringing a window's page back after its web process ended.
#include <cstdio>
#include <string>
#include <vector>

#include "src/platform/linux/gtk_app.h"
#include "src/platform/linux/gtk_window.h"

namespace kova::platform {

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

void LinuxWindow::rebuild_view() {
  if (!window_ || !view_) return;
  const std::string current = url();
  const std::string uri = current.starts_with(app_.origin() + "/") ? current : start_url_;
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));  // the window held its only reference
  build_view(app_.view_to_share(label_), false);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  show_view();
  webkit_web_view_load_uri(view_, uri.c_str());
}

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
    const std::string uri = current.starts_with(w->app_.origin() + "/") ? current : w->start_url_;
    w->allow_file_addresses();
    webkit_web_view_load_alternate_html(view, stopped_page_html(why, uri).c_str(), uri.c_str(), nullptr);
    return;
  }
  w->recoveries_.push_back(now);
  std::fprintf(stderr, "the web process of window %s %s; reloading its page\n", w->label_.c_str(), why);
  if (!w->shares_process_) {
    // A new process, which has to be told again that it may name files.
    const std::string current = w->url();
    const std::string uri = current.starts_with(w->app_.origin() + "/") ? current : w->start_url_;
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

}  // namespace kova::platform
