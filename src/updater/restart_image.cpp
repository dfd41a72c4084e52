/*
 * Walks the images with execv, which returns only on failure, so any code after the call handles
 * an image that did not run.
 */
#include "src/updater/restart_image.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kova::updater {

std::string exec_first_image(const std::vector<std::filesystem::path>& images, const std::vector<std::string>& args) {
  // execv wants mutable pointers, so argv points into this copy, which must not change afterwards.
  std::vector<std::string> owned = args;
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string error = "no executable to start";
  for (const auto& image : images) {
    std::fprintf(stderr, "Restarting %s\n", image.c_str());
    std::fflush(stderr);
    ::execv(image.c_str(), argv.data());
    error = std::strerror(errno);
    std::fprintf(stderr, "restart failed: %s\n", error.c_str());
    std::fflush(stderr);
  }
  return error;
}

}  // namespace kova::updater
