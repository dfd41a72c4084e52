#pragma once
// The handler of our URL scheme: serves the embedded asset table to the web views.
#include <webkit2/webkit2.h>

namespace kova::platform {

// `self` is the LinuxApp; a host other than ours is refused.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer self);

}  // namespace kova::platform
