#pragma once
#include <string>
#include <vector>

namespace kova {

// The start-up of the shell. Never returns.
[[noreturn]] void run(const std::vector<std::string>& argv);

}  // namespace kova
