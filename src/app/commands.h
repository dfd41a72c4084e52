#pragma once
#include <string>
#include <vector>

#include "src/framework/app.h"

namespace kova::app {

// The application's command handler: false when the name is not one of its commands.
bool handle_invoke(fw::App& app, const fw::Invocation& inv, fw::Reply reply);

// The application's command names, sorted (for tests: the pages keep the same list).
std::vector<std::string> command_names();

}  // namespace kova::app
