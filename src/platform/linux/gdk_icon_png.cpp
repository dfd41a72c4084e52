/*
 * Turns raw RGBA pixels into PNG bytes in memory by wrapping them in a GdkPixbuf and saving that
 * to a buffer.
 */
#include "src/platform/linux/gdk_icon_png.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace kova::platform {

Result<std::string> encode_icon_png(const unsigned char* rgba, unsigned width, unsigned height) {
  using R = Result<std::string>;
  // The limit keeps the numbers below within int: a row is at most 4096 * 4 = 16384 bytes.
  if (!rgba || width == 0 || height == 0 || width > 4096 || height > 4096) return R::failure("the icon has no pixels");
  // Copies the pixels, so the pixbuf does not depend on the caller's buffer.
  g_autoptr(GBytes) bytes = g_bytes_new(rgba, static_cast<gsize>(width) * height * 4);
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                                          static_cast<int>(height), static_cast<int>(width * 4));
  if (!pixbuf) return R::failure("could not make the icon image");
  g_autofree gchar* buf = nullptr;
  gsize size = 0;
  g_autoptr(GError) err = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buf, &size, "png", &err, nullptr))
    return R::failure(std::string("could not encode the icon: ") + (err ? err->message : "unknown error"));
  // PNG data contains zero bytes, so the length is passed along.
  return R::success(std::string(buf, size));
}

}  // namespace kova::platform
