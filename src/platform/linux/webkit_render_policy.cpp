/*
 * Decides whether the web views skip accelerated compositing: the software-GL setting is looked at
 * first, and only without it is the directory scanned for a render node this process can open. The
 * overload without arguments feeds in the real inputs and keeps its first answer.
 */
#include "src/platform/linux/webkit_render_policy.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kova::platform {

namespace {

bool render_node_usable(const char* dri_dir) {
  DIR* d = opendir(dri_dir);
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, "renderD", 7) != 0) continue;
    std::string path = std::string(dri_dir) + "/" + e->d_name;
    if (access(path.c_str(), R_OK | W_OK) == 0) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

bool draw_without_compositing(const char* dri_dir, const char* libgl_always_software) {
  // Null, empty and "0" leave the answer to the scan; other text, even "false", forces drawing
  // without compositing.
  if (libgl_always_software && *libgl_always_software && std::strcmp(libgl_always_software, "0") != 0) return true;
  return !render_node_usable(dri_dir);
}

bool draw_without_compositing() {
  static const bool software = draw_without_compositing("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE"));
  return software;
}

}  // namespace kova::platform
