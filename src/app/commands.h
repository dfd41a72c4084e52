#pragma once
#include "src/framework/app.h"

namespace kova {

// The application's command handler: false when the name is not one of its commands.
bool handle_invoke(fw::App& app, const fw::Invocation& inv, fw::Reply reply);

// Number of application commands (for tests).
std::size_t command_count();

}  // namespace kova
