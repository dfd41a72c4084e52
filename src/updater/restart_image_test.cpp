/*
 * Checks which image ends up running and which failure is reported. A successful exec would
 * replace the test program, so the first test forks and reads the child's exit status, while the
 * second calls directly because none of its images can run.
 */
#include "src/updater/restart_image.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "src/lib/testing/test_support.h"

namespace kova::updater {
namespace {

namespace fs = std::filesystem;

// A child process tries the images in turn; its exit status says which one ran.
int run_in_child(const std::vector<fs::path>& images, const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    exec_first_image(images, args);
    // Reached only when every exec failed; _exit skips the exit handlers and stdio buffers
    // inherited from the parent.
    _exit(42);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RestartImage, AnImageThatCannotRunIsFollowedByTheNext) {
  testing::TempHome home;
  const fs::path garbage = home.path() / "garbage";
  // The literal is split because \x7fE would read the E as a hex digit; 1 + 14 bytes make 15.
  testing::write_file(garbage, std::string("\x7f"
                                           "ELF not really",
                                           15));
  fs::permissions(garbage, fs::perms(0755));
  const fs::path script = home.path() / "new-image";
  // Status 7 shows both that the script ran and that --flag arrived as its first argument.
  testing::write_file(script, "#!/bin/sh\n[ \"$1\" = --flag ] && exit 7\nexit 1\n");
  fs::permissions(script, fs::perms(0755));

  EXPECT_EQ(run_in_child({garbage, script}, {"kovabox", "--flag"}), 7);
  EXPECT_EQ(run_in_child({home.path() / "missing", script}, {"kovabox", "--flag"}), 7);
  EXPECT_EQ(run_in_child({garbage, garbage}, {"kovabox"}), 42);
}

TEST(RestartImage, WhenNoneRunsTheLastFailureIsReturned) {
  testing::TempHome home;
  const fs::path garbage = home.path() / "garbage";
  testing::write_file(garbage, "plain text");
  fs::permissions(garbage, fs::perms(0755));
  EXPECT_EQ(exec_first_image({home.path() / "missing", garbage}, {"kovabox"}), "Exec format error");
  EXPECT_EQ(exec_first_image({garbage, home.path() / "missing"}, {"kovabox"}), "No such file or directory");
  EXPECT_EQ(exec_first_image({}, {"kovabox"}), "no executable to start");
}

}  // namespace
}  // namespace kova::updater
