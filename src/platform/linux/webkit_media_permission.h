#pragma once
// Which of a page's requests for capture devices the shell grants: the microphone, to a page of
// the app's own origin, in the main window. Everything else is denied.
#include <webkit2/webkit2.h>

#include <string>

namespace kova::platform {

// Answers `request` when it asks for capture devices and returns TRUE; returns FALSE for other
// kinds of request (they go on to WebKit's own answer). `origin` is the app's own, for example
// "kovabox://localhost".
gboolean answer_media_request(WebKitWebView* view, WebKitPermissionRequest* request, bool main_window,
                              const std::string& origin);

}  // namespace kova::platform
