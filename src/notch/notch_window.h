#pragma once
// The notch overlay as the notch helpers see it: the application's window labelled kNotchLabel.
#include <memory>

#include "src/framework/app.h"
#include "src/notch/notch_geometry.h"

namespace kova::notch {

// Null when the window does not exist.
std::unique_ptr<NotchWindow> notch_window_of(fw::App& app);

}  // namespace kova::notch
