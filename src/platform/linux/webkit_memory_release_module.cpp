// Loaded into the web process: on the shell's "release-memory" message it has the engine give back
// what a page let go of (caches, compiled code, then a full collection and the allocator's free
// pages) and answers with (full release, milliseconds taken). The engine does this by itself only
// under memory pressure, and a quiet page never runs the full collection that would free its garbage.
#include <dlfcn.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <chrono>
#include <cstring>

#include "src/platform/linux/gobject_ptr.h"
#include "src/platform/linux/webkit_memory_release_message.h"

namespace {

using Clock = std::chrono::steady_clock;
// Long enough for a frame or two of the page between the two steps.
constexpr guint kStepGapMs = 50;
using Singleton = void* (*)();
// The engine's own memory-pressure relief: (handler, critical, synchronous).
using ReleaseMemory = void (*)(void*, bool, bool);
// A full collection now, on the context's VM: (context, sanitize stack).
using CollectNow = void (*)(JSCContext*, bool);

// These entry points are looked up, not linked, so an engine without them still loads the module;
// it then only trims the allocator.
template <class Fn>
Fn engine_entry(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Release {
  kova::platform::GObjectPtr<WebKitWebPage> page;
  kova::platform::GObjectPtr<WebKitUserMessage> message;
  bool full;
  double ms;
};

// The second step, a little later so the page gets its turn between the two: the collection that
// frees what the first step let go of, and the allocator's free pages.
gboolean collect_and_reply(gpointer data) {
  auto* r = static_cast<Release*>(data);
  const auto started = Clock::now();
  static auto collect = engine_entry<CollectNow>("_Z24jscContextGarbageCollectP11_JSCContextb");
  if (r->full && collect) {
    // Deprecated without a successor; the main frame's context is the page's VM, which is all we need.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(r->page.get());
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_autoptr(JSCContext) js = webkit_frame_get_js_context(frame);
    collect(js, false);
  } else {
    r->full = false;
  }
  malloc_trim(0);
  r->ms += ms_since(started);
  webkit_user_message_send_reply(r->message.get(), webkit_user_message_new(kova::platform::kReleaseMemoryMessage,
                                                                           g_variant_new("(bd)", r->full, r->ms)));
  delete r;
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kova::platform::kReleaseMemoryMessage) != 0) return FALSE;
  const auto started = Clock::now();
  // The engine's relief as for critical pressure, without its own synchronous collection and sweep,
  // which take several times as long in one block as the collection of the second step.
  static auto singleton = engine_entry<Singleton>("_ZN3WTF21MemoryPressureHandler9singletonEv");
  static auto release =
      engine_entry<ReleaseMemory>("_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE");
  const bool full = singleton && release;
  if (full) release(singleton(), true, false);
  auto* r = new Release{kova::platform::GObjectPtr<WebKitWebPage>(WEBKIT_WEB_PAGE(g_object_ref(page))),
                        kova::platform::GObjectPtr<WebKitUserMessage>(WEBKIT_USER_MESSAGE(g_object_ref(message))), full,
                        ms_since(started)};
  g_timeout_add_full(G_PRIORITY_DEFAULT, kStepGapMs, collect_and_reply, r, nullptr);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
