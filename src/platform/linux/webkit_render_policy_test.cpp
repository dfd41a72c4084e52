/*
 * Runs draw_without_compositing over a table of made-up device folders and settings, passing both
 * in so that neither /dev/dri nor the environment matters. Each case builds its folder in a fresh
 * TempDir, which is removed before the next case starts.
 */
#include "src/platform/linux/webkit_render_policy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace kova::platform {
namespace {

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/render-policy-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

TEST(RenderPolicy, CompositesOnlyWithAGpuRenderNode) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, mode_t>> files;
    const char* libgl_always_software;
    bool without;
  };
  const bool root = geteuid() == 0;  // root opens any node, whatever its mode
  const std::vector<Case> cases = {
      {"no folder at all", {}, nullptr, true},
      {"a render node", {{"renderD128", 0600}}, nullptr, false},
      {"only a primary node (a display, no render node)", {{"card0", 0600}}, nullptr, true},
      {"a render node we may not open", {{"renderD128", 0000}}, nullptr, !root},
      {"a render node, software rendering asked for", {{"renderD128", 0600}}, "1", true},
      {"a render node, software rendering turned off", {{"renderD128", 0600}}, "0", false},
      {"a render node, an empty setting", {{"renderD128", 0600}}, "", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string dri = dir.path + "/dri";
    // This case leaves the folder missing, so that opendir itself fails.
    if (c.name != std::string("no folder at all")) {
      mkdir(dri.c_str(), 0755);
      for (const auto& [name, mode] : c.files) {
        // A plain file can stand for the device node, since the scan looks only at the name and
        // the access rights.
        std::ofstream(dri + "/" + name).put('x');
        // Creation applies the umask, so the exact mode is set afterwards.
        chmod((dri + "/" + name).c_str(), mode);
      }
    }
    EXPECT_EQ(draw_without_compositing(dri.c_str(), c.libgl_always_software), c.without) << c.name;
  }
}

}  // namespace
}  // namespace kova::platform
