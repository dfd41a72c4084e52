#pragma once
#include "src/framework/commands.h"

namespace kova::fw {

// read_dropped_file {path, maxBytes}: {size, data}; `data` (standard Base64) is absent when the
// file holds more than maxBytes. Only paths dropped on the calling window can be read.
CommandGroup dropped_file_commands();

}  // namespace kova::fw
