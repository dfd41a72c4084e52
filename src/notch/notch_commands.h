#pragma once
// The notch window's commands: get_notch_geometry, resize_notch_window. The geometry is the
// application's managed NotchGeometryState.
#include "src/framework/commands.h"

namespace kova::notch {

fw::CommandGroup notch_commands();

}  // namespace kova::notch
