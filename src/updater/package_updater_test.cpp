#include "src/updater/package_updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "src/lib/testing/test_support.h"
#include "src/updater/background_check.h"
#include "src/updater/update_settings.h"

namespace kova::updater {
namespace {

namespace fs = std::filesystem;

// The default build's placeholder servers are never contacted.
TEST(PackageUpdaterTest, PlaceholderServersAreNotLookedUp) {
  EXPECT_FALSE(update_servers_configured());
  testing::TempHome home;
  HttpsPackageUpdater updater("1.0.4");
  auto start = std::chrono::steady_clock::now();
  auto r = updater.check("stable");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error, "update check: Could not resolve host: updates.kovabox.invalid");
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

// An install keeps the executable it replaces beside it: put back when the new one will not run,
// dropped once it has started, and replaced by the next install's.
TEST(PackageUpdaterTest, InstallKeepsThePreviousExecutableUntilItIsPutBackOrDropped) {
  testing::TempHome home;
  const fs::path target = home.path() / "kovabox";
  const fs::path previous = home.path() / ".kovabox.previous";
  EXPECT_EQ(previous_executable_path(target), previous);
  testing::write_file(target, "v1");
  fs::permissions(target, fs::perms(0755));
  HttpsPackageUpdater updater("1.0.4", target);
  auto install = [&](const std::string& text) {
    return updater.install(UpdateHandle{}, std::vector<unsigned char>(text.begin(), text.end()));
  };
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(home.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };

  ASSERT_EQ(install("v2"), std::nullopt);
  EXPECT_EQ(testing::read_file(target), "v2");
  EXPECT_EQ(testing::read_file(previous), "v1");
  EXPECT_EQ(testing::file_mode(previous), 0755u);
  ASSERT_EQ(restore_previous_executable(target), std::nullopt);
  EXPECT_EQ(testing::read_file(target), "v1");
  EXPECT_EQ(names(), (std::vector<std::string>{"kovabox"}));
  // Nothing kept: nothing to put back, and no error.
  EXPECT_EQ(restore_previous_executable(target), std::nullopt);
  EXPECT_EQ(testing::read_file(target), "v1");

  ASSERT_EQ(install("v2"), std::nullopt);
  ASSERT_EQ(install("v3"), std::nullopt);
  EXPECT_EQ(testing::read_file(previous), "v2");
  remove_previous_executable(target);
  EXPECT_EQ(names(), (std::vector<std::string>{"kovabox"}));
  EXPECT_EQ(testing::read_file(target), "v3");

  // A replace that fails keeps nothing beside the unchanged file.
  const fs::path folder = home.path() / "dir";
  fs::create_directories(folder / "child");
  HttpsPackageUpdater into_folder("1.0.4", folder);
  EXPECT_TRUE(into_folder.install(UpdateHandle{}, {'x'}));
  EXPECT_FALSE(fs::exists(home.path() / ".dir.previous"));
}

}  // namespace
}  // namespace kova::updater
