#include "src/updater/package_updater.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "src/lib/testing/test_support.h"
#include "src/updater/background_check.h"
#include "src/updater/update_settings.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

// The default build's placeholder servers are never contacted.
TEST(PackageUpdaterTest, PlaceholderServersAreNotLookedUp) {
  EXPECT_FALSE(update_servers_configured());
  testing::TempHome home;
  HttpsPackageUpdater updater("1.0.4");
  auto start = std::chrono::steady_clock::now();
  auto r = updater.check("stable");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, "update check: Could not resolve host: updates.kovabox.invalid");
  auto f = fetch_update_manifest("beta", {"id", "background", "beta", "t"}, "1.0.4");
  EXPECT_EQ(f.error, "manifest request: Could not resolve host: updates.kovabox.invalid");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(PackageUpdaterTest, ReplacingAFileKeepsItsModeAndLeavesNoTemporaryFile) {
  testing::TempHome home;
  fs::path target = home.path() / "kovabox";
  testing::write_file(target, "old");
  fs::permissions(target, fs::perms(0750));
  std::vector<unsigned char> bytes = {'n', 'e', 'w', 0, 1};
  ASSERT_EQ(replace_file_atomically(target, bytes), std::nullopt);
  EXPECT_EQ(testing::read_file(target), std::string("new\0\1", 5));
  EXPECT_EQ(testing::file_mode(target), 0750u);
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);

  // A folder in the way: the error names the step, and nothing is left behind.
  fs::create_directories(home.path() / "dir" / "child");
  auto err = replace_file_atomically(home.path() / "dir", bytes);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->rfind("replace ", 0), 0u) << *err;
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace kova
