// The one-way include order of the shell's folders: lib at the bottom, the framework on it, the
// application context on that, the configuration readers and then the modules, with app/ alone
// putting the modules together. The platform adapters sit beside the modules: they implement the
// framework's and the modules' interfaces and know no product names.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kova::tools {

struct IncludeProblem {
  std::string file;     // from the root, e.g. src/updater/background_check.cpp
  int line = 0;         // 1-based
  std::string include;  // as written between the quotes
  std::string rule;
};

// "file:line: rule (#include "...")"
std::string describe(const IncludeProblem& problem);

// Every quoted include in the C and C++ files under root/src/ that goes against the layers.
std::vector<IncludeProblem> check_include_layers(const std::filesystem::path& root);

}  // namespace kova::tools
