#pragma once
// The framework's own plugins: `app` (product information), `event` (page
// listeners, emits) and `window` (the page's own window).
#include "src/framework/app.h"

namespace kova::fw {

Plugin make_app_plugin(const ProductInfo& product);
Plugin make_event_plugin();
Plugin make_window_plugin();

}  // namespace kova::fw
