/*
 * Prints a timestamped line on stderr the first time a start-up phase is reached, and lets web
 * pages add a phase of their own. The injected script posts a message once the page's root element
 * has content; the signal handler connected here turns it into a phase name with the view's label
 * and passes it to startup_trace, which drops repeats. One switch, read from the environment on
 * first use, governs all of it.
 */
#include "src/platform/linux/webkit_startup_trace.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace kova::platform {

namespace {

// The first frame after the root element got content, as seen by the page (a hidden window
// draws no frame: there, the content itself).
constexpr const char* kFirstRenderScript = R"JS((function () {
  var done = false;
  function post() { window.webkit.messageHandlers.kovaStartupTrace.postMessage('first-render'); }
  function report() {
    if (done) return;
    done = true;
    if (document.visibilityState === 'hidden') post();
    else requestAnimationFrame(post);
  }
  function watch() {
    var root = document.getElementById('root');
    if (!root) return;
    if (root.firstChild) return report();
    new MutationObserver(function (_, obs) { if (root.firstChild) { obs.disconnect(); report(); } })
      .observe(root, { childList: true });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch);
  else watch();
})();)JS";

}  // namespace

bool startup_trace_on() {
  // Only the presence of the variable counts, so an empty value turns the trace on too.
  static const bool on = std::getenv("KOVA_STARTUP_TRACE") != nullptr;
  return on;
}

void startup_trace(const std::string& phase) {
  if (!startup_trace_on()) return;
  static std::mutex mu;
  static std::set<std::string> seen;
  std::lock_guard<std::mutex> lock(mu);
  // A phase already in the set is dropped. The lock also covers the print, so lines come out in
  // the order their phases were recorded.
  if (!seen.insert(phase).second) return;
  // g_get_real_time counts microseconds, so 1500 would print as 1.5 ms.
  std::fprintf(stderr, "kova-startup %s %.1f\n", phase.c_str(), static_cast<double>(g_get_real_time()) / 1000.0);
}

void add_startup_trace_script(WebKitUserContentManager* ucm, const std::string& label, const std::string& pages) {
  if (!startup_trace_on()) return;
  const char* allow[] = {pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(kFirstRenderScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // Each load of the page reports again: "first-render:<label>", then "...#2" and on.
  struct Page {
    std::string label;
    int loads = 0;
  };
  // Owned by the signal connection: the destroy notify passed below deletes it when the handler is
  // disconnected or ucm goes away.
  auto* page = new Page{label};
  g_signal_connect_data(
      ucm, "script-message-received::kovaStartupTrace",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer p) {
        auto* pg = static_cast<Page*>(p);
        int n = ++pg->loads;
        // The number makes each later load a new phase name, which startup_trace would otherwise
        // drop as a repeat.
        startup_trace("first-render:" + pg->label + (n > 1 ? "#" + std::to_string(n) : ""));
      }),
      page, [](gpointer p, GClosure*) { delete static_cast<Page*>(p); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler(ucm, "kovaStartupTrace");
}

}  // namespace kova::platform
