#include "src/platform/linux/gdk_icon_png.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace kova::platform {

std::optional<std::string> encode_icon_png(const unsigned char* rgba, unsigned width, unsigned height,
                                           std::string* png) {
  if (!rgba || width == 0 || height == 0 || width > 4096 || height > 4096) return std::string("the icon has no pixels");
  GBytes* bytes = g_bytes_new(rgba, static_cast<gsize>(width) * height * 4);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                                static_cast<int>(height), static_cast<int>(width * 4));
  g_bytes_unref(bytes);
  if (!pixbuf) return std::string("could not make the icon image");
  gchar* buf = nullptr;
  gsize size = 0;
  GError* err = nullptr;
  gboolean ok = gdk_pixbuf_save_to_buffer(pixbuf, &buf, &size, "png", &err, nullptr);
  g_object_unref(pixbuf);
  if (!ok) {
    std::string text = std::string("could not encode the icon: ") + (err ? err->message : "unknown error");
    if (err) g_error_free(err);
    return text;
  }
  png->assign(buf, size);
  g_free(buf);
  return std::nullopt;
}

}  // namespace kova::platform
