// Loaded into the web process: on the shell's "release-memory" message it has the engine give back
// what a closed page left (caches, compiled code, a full collection, the allocator's free pages)
// and answers with (full release, milliseconds taken). The engine does this by itself only under
// memory pressure, and a quiet page never runs the full collection that would free its garbage.
#include <dlfcn.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <chrono>
#include <cstring>

#include "src/platform/linux/webkit_memory_release_message.h"

namespace {

using Singleton = void* (*)();
// The engine's own memory-pressure relief: (handler, critical, synchronous).
using ReleaseMemory = void (*)(void*, bool, bool);

// The engine keeps this entry point for memory pressure; it is looked up, not linked, so a
// build without it still loads the module and falls back to trimming the allocator.
bool release_like_memory_pressure() {
  static auto singleton =
      reinterpret_cast<Singleton>(dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv"));
  static auto release = reinterpret_cast<ReleaseMemory>(
      dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"));
  if (!singleton || !release) return false;
  release(singleton(), true, true);
  return true;
}

gboolean on_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kova::platform::kReleaseMemoryMessage) != 0)
    return FALSE;
  const auto started = std::chrono::steady_clock::now();
  const bool full = release_like_memory_pressure();
  malloc_trim(0);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  webkit_user_message_send_reply(
      message, webkit_user_message_new(kova::platform::kReleaseMemoryMessage, g_variant_new("(bd)", full, ms)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
