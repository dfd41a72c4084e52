#include "src/platform/linux/webkit_scheme_handler.h"

#include <string>

#include "src/framework/scopes.h"
#include "src/platform/linux/gtk_app.h"
#include "src/platform/linux/webkit_startup_trace.h"

namespace kova::platform {

void serve_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<LinuxApp*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string u = uri ? uri : "";
  // kovabox://localhost/<path>; anything but exactly our host is refused
  auto own = fw::own_origin_path(app->origin(), u);
  if (!own) {
    g_autoptr(GError) err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, err);
    return;
  }
  std::string path = *own;
  startup_trace("scheme-request");
  fw::AssetResponse r = fw::serve_asset(*app->context().assets, path);
  auto* body = new std::string(r.status == 200 ? std::move(r.body) : r.error);
  gint64 length = static_cast<gint64>(body->size());
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) resp = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(resp, r.status, r.status == 200 ? "OK" : "Internal Server Error");
  webkit_uri_scheme_response_set_content_type(resp, r.status == 200 ? r.media_type.c_str() : "text/plain");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", app->origin().c_str());
  // the fetch API reads the media type from the headers, not from the response's content type
  soup_message_headers_append(headers, "Content-Type", r.status == 200 ? r.media_type.c_str() : "text/plain");
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(request, resp);
  // index.html names one module script; it is the first script asked for
  if (startup_trace_on() && r.media_type == "text/javascript") startup_trace("entry-chunk");
  // every asset once, for the benchmark's full list of stamps
  if (startup_trace_on()) startup_trace("asset:" + path);
}

}  // namespace kova::platform
