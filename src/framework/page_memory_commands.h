#pragma once
#include "src/framework/commands.h"

namespace kova::fw {

// release_page_memory: {released, ms}. The calling window's web process gives back the memory its
// page no longer uses; `released` is false where that cannot be done here.
CommandGroup page_memory_commands();

}  // namespace kova::fw
