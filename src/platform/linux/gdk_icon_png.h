// The application icon as PNG bytes, for the tray and the icon theme.
#pragma once

#include <string>

#include "src/lib/result.h"

namespace kova::platform {

// Straight RGBA, width x height pixels, as PNG bytes; the error text otherwise.
Result<std::string> encode_icon_png(const unsigned char* rgba, unsigned width, unsigned height);

}  // namespace kova::platform
