#pragma once
#include <functional>
#include <string>
#include <vector>

#include "src/framework/app.h"

namespace kova::app {

// The start-up of the shell. Never returns.
[[noreturn]] void run(const std::vector<std::string>& argv);

// Runs after the setup step; for the fault-injection build of the tests only.
void set_after_setup_hook(std::function<void(fw::App&)> hook);

}  // namespace kova::app
