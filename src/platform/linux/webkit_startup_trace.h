#pragma once
// Start-up phase stamps for the start-up benchmark: with KOVA_STARTUP_TRACE set, the first time
// each phase is reached the shell prints "kova-startup <phase> <unix ms>" on stderr. Off, nothing
// is recorded or injected.
#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace kova::platform {

bool startup_trace_on();
void startup_trace(const std::string& phase);
// Lets the page of `ucm` report its first render, at each load (trace on only). `pages`: the
// URI pattern of our own pages.
void add_startup_trace_script(WebKitUserContentManager* ucm, const std::string& label, const std::string& pages);

}  // namespace kova::platform
