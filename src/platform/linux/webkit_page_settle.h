#pragma once
// When a page has settled after its start: its scripts leave its event loop idle a moment.
#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace kova::platform {

// Runs `done` once on the main thread when the page in `view` has let its timers come on time for
// a moment, `max_wait_ms` after the call at the latest, and as soon as the page cannot be
// asked (none loaded, its process gone). The probe runs in a script world of its own, out of the
// page's sight, named after our page scheme (`scheme`), as is the source it is shown under.
void when_view_settled(WebKitWebView* view, const std::string& scheme, unsigned max_wait_ms,
                       std::function<void()> done);

}  // namespace kova::platform
