// Putting the web-process module in place: the built module lands private in the runtime folder,
// and a link where its folder should be is refused, with nothing written through it.
#include "src/platform/linux/webkit_memory_release.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "src/lib/testing/test_support.h"

namespace kova::platform {
namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MemoryReleaseModule : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(MemoryReleaseModule, LandsPrivateAndWhole) {
  auto written = write_memory_release_module(dir_.path().string());
  ASSERT_TRUE(written) << written.error;
  EXPECT_EQ(*written.value, (dir_.path() / "web-process").string());
  const auto module = dir_.path() / "web-process" / "memory-release.so";
  // Compared whole but not printed: a mismatch would dump the module.
  EXPECT_TRUE(read_all(module) == read_all(KOVA_MEMORY_RELEASE_MODULE)) << "the written module is not the built one";
  EXPECT_EQ(read_all(module).rfind("\x7f"
                                   "ELF",
                                   0),
            0u);
  struct stat st {};
  ASSERT_EQ(::stat(module.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir_.path() / "web-process").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  // Put in again (the next start), it is replaced and nothing else is left in the folder.
  auto again = write_memory_release_module(dir_.path().string());
  ASSERT_TRUE(again) << again.error;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "web-process"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(MemoryReleaseModule, RefusesALinkedFolder) {
  testing::TempDir elsewhere;
  std::filesystem::create_directory_symlink(elsewhere.path(), dir_.path() / "web-process");
  auto written = write_memory_release_module(dir_.path().string());
  EXPECT_FALSE(written);
  EXPECT_NE(written.error.find("not a directory"), std::string::npos) << written.error;
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

}  // namespace
}  // namespace kova::platform
