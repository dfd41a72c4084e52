// The application icon as PNG bytes, for the tray and the icon theme.
#pragma once

#include <optional>
#include <string>

namespace kova::platform {

// Straight RGBA, width x height pixels, into `png`; the error text otherwise.
std::optional<std::string> encode_icon_png(const unsigned char* rgba, unsigned width, unsigned height,
                                           std::string* png);

}  // namespace kova::platform
