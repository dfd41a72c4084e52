// The exec step of a restart: this process becomes the (new) executable on disk.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kova::updater {

// Replaces the process with the first of `images` the system will run, giving it `args` (the
// first is the program name). Returns only when none could be run: the last failure's text.
std::string exec_first_image(const std::vector<std::filesystem::path>& images, const std::vector<std::string>& args);

}  // namespace kova::updater
