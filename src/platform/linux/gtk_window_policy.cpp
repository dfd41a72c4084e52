// What a window's view may load, open or use.
#include <algorithm>
#include <cstdio>
#include <string>

#include "src/framework/scopes.h"
#include "src/platform/linux/gtk_app.h"
#include "src/platform/linux/gtk_window.h"
#include "src/platform/linux/webkit_media_permission.h"

namespace kova::platform {

// WebKit ends a web process that sends it the address of a local file it was not told the process
// may read, and its own refusal of a framed page's redirect to file: sends one: the app's page
// would go down with the frame. A file load started here tells WebKit the process may read files,
// which it can anyway (it runs unsandboxed, as the user); the load itself is refused in
// on_decide_policy, and no page in our views can load a file.
void LinuxWindow::allow_file_addresses() {
  file_grant_pending_ = true;
  webkit_web_view_load_uri(view_, "file:///");
}

// The composer's recorder in the main window may use the microphone.
gboolean LinuxWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
  auto* w = static_cast<LinuxWindow*>(self);
  return answer_media_request(view, request, w->label_ == w->app_.context().main_window.label, w->app_.origin());
}

gboolean LinuxWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer self) {
  auto* w = static_cast<LinuxWindow*>(self);
  auto ours = [&](const std::string& uri) { return uri.starts_with(w->app_.origin() + "/") || uri == "about:blank"; };
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second webview: links that ask for a new window go to the system handler.
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = raw ? raw : "";
    const auto& outside = w->app_.context().outside_links;
    if (webkit_navigation_action_is_user_gesture(action) &&
        std::any_of(outside.begin(), outside.end(), [&](const std::string& start) { return uri.starts_with(start); }))
      g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    // No view or frame of ours loads a local file, and a redirect never leads to our own scheme
    // (only a frame's page can be redirected).
    const bool file = g_ascii_strncasecmp(uri.c_str(), "file:", 5) == 0;
    if (!file && !(webkit_navigation_action_is_redirect(action) && !fw::frame_may_show(w->app_.origin(), uri)))
      return FALSE;
    if (file && w->file_grant_pending_ && uri == "file:///")
      w->file_grant_pending_ = false;
    else
      std::fprintf(stderr, "refused a frame's navigation to %s\n", uri.c_str());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // Our windows only ever show our own pages at the top level. Frames (the web
  // preview) show anything but our own scheme, which would run a second app with
  // our origin and the shell's page API, and local files. A response decision
  // comes for each frame's document, and tells the main frame apart.
  auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const char* raw = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(resp));
  const std::string uri = raw ? raw : "";
  if (!webkit_response_policy_decision_is_main_frame_main_resource(resp)) {
    if (fw::frame_may_show(w->app_.origin(), uri)) return FALSE;
    std::fprintf(stderr, "refused a frame's navigation to %s\n", uri.c_str());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (ours(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace kova::platform
