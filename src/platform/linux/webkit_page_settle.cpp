#include "src/platform/linux/webkit_page_settle.h"

#include <webkit2/webkit2.h>

#include <utility>

#include "src/platform/linux/gobject_ptr.h"

namespace kova::platform {

namespace {

// Settled: over a stretch of 150 ms, 25 ms timers came at most 30 ms late in all. A page still
// parsing, rendering or answering its first messages holds them back; one waiting on the network
// does not. Summed over the stretch, a busy page cannot pass on a few lucky ticks.
constexpr const char* kProbe = R"JS(
  const stretch = 150, tick = 25, slack = 30;
  const start = performance.now();
  for (;;) {
    const from = performance.now();
    let late = 0;
    while (performance.now() - from < stretch) {
      const t = performance.now();
      await new Promise((resolve) => setTimeout(resolve, tick));
      late += performance.now() - t - tick;
    }
    if (late < slack) return true;
    if (performance.now() - start > limit) return false;
  }
)JS";

struct Wait {
  std::function<void()> done;
  GObjectPtr<GCancellable> cancel{g_cancellable_new()};
  guint timer = 0;
  void fire() {
    if (!done) return;
    auto fn = std::move(done);
    done = nullptr;
    fn();
  }
};

}  // namespace

void when_view_settled(WebKitWebView* view, const std::string& scheme, unsigned max_wait_ms,
                       std::function<void()> done) {
  if (!view) {
    done();
    return;
  }
  // Owned by the script call, whose callback always comes (with an error once cancelled).
  auto* wait = new Wait{std::move(done)};
  wait->timer = g_timeout_add(
      max_wait_ms,
      [](gpointer p) -> gboolean {
        auto* w = static_cast<Wait*>(p);
        w->timer = 0;
        g_cancellable_cancel(w->cancel.get());
        w->fire();
        return G_SOURCE_REMOVE;
      },
      wait);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "limit", "d", static_cast<double>(max_wait_ms));
  const std::string world = scheme + "-settle", source = scheme + "://settle";
  webkit_web_view_call_async_javascript_function(
      view, kProbe, -1, g_variant_dict_end(&args), world.c_str(), source.c_str(), wait->cancel.get(),
      [](GObject* src, GAsyncResult* res, gpointer p) {
        auto* w = static_cast<Wait*>(p);
        g_autoptr(GError) err = nullptr;
        g_autoptr(JSCValue) v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
        if (w->timer) g_source_remove(w->timer);
        w->timer = 0;
        w->fire();
        delete w;
      },
      wait);
}

}  // namespace kova::platform
