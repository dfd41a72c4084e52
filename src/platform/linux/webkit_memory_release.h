#pragma once
// Giving back the memory a page no longer uses (closed sessions, a long stream's garbage) in the
// web process. WebKitGTK has no call for it, so a small module of ours, embedded in the executable,
// is loaded into the web process and does it on the shell's message.
#include <functional>
#include <optional>
#include <string>

#include "src/lib/result.h"

typedef struct _WebKitWebView WebKitWebView;

namespace kova::platform {

// Writes the module into `<runtime_dir>/web-process` (a private folder of ours; a link there is
// refused) and returns that folder, for webkit_web_context_set_web_extensions_directory before the
// first web view. Else the reason: the app then runs without it.
Result<std::string> write_memory_release_module(const std::string& runtime_dir);

struct MemoryRelease {
  bool full = false;  // the engine's own release ran (else only the allocator was trimmed)
  double ms = 0;      // time the web process spent on it
};

// Asks the web process of `view` to give back what it can; `done` runs on the main thread, with
// nothing when the module is not there or the page went away.
void release_web_process_memory(WebKitWebView* view, std::function<void(std::optional<MemoryRelease>)> done);

}  // namespace kova::platform
