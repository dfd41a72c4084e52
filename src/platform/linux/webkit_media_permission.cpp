#include "src/platform/linux/webkit_media_permission.h"

namespace kova::platform {

// Not the camera or the screen, not in another window, not to a page of another origin. WebKit
// does not say which frame asks; it refuses capture to frames of other origins unless a page
// delegates it, which ours do not.
gboolean answer_media_request(WebKitWebView* view, WebKitPermissionRequest* request, bool main_window,
                              const std::string& origin) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string own = origin + "/";
  const bool allow = main_window && webkit_user_media_permission_is_for_audio_device(media) &&
                     !webkit_user_media_permission_is_for_video_device(media) &&
                     !webkit_user_media_permission_is_for_display_device(media) && uri &&
                     std::string(uri).compare(0, own.size(), own) == 0;
  if (allow)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace kova::platform
