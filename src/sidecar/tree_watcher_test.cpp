#include "src/sidecar/tree_watcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/sidecar/process_tree.h"

namespace kova {
namespace {

// Starts `script` under sh with `entry` in its environment (and nothing else of ours).
pid_t start_marked(const std::string& script, const std::string& entry) {
  std::vector<std::string> args = {"sh", "-c", script};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string path = "PATH=/usr/bin:/bin", mark = entry;
  char* envp[] = {path.data(), mark.data(), nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), envp) == 0 ? pid : -1;
}

bool ended(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid;
}

TEST(TreeWatcher, StopsEveryMarkedProcessAndOnlyThose) {
  const std::string entry = "KOVA_SIDECAR_TREE=watcher-test-" + std::to_string(::getpid());
  const pid_t plain = start_marked("exec sleep 600", entry);
  const pid_t stubborn = start_marked("trap '' TERM; while :; do sleep 1; done", entry);
  const pid_t other = start_marked("exec sleep 600", entry + "-other");
  ASSERT_GT(plain, 0);
  ASSERT_GT(stubborn, 0);
  ASSERT_GT(other, 0);
  // Each is marked once its exec has run.
  for (pid_t p : {plain, stubborn, other}) {
    const std::string want = p == other ? entry + "-other" : entry;
    for (int i = 0; i < 2000 && !environment_has(p, want); ++i) ::usleep(1000);
    ASSERT_TRUE(environment_has(p, want)) << p;
  }

  EXPECT_GE(stop_marked_processes(entry, std::chrono::milliseconds(300)), 2);
  EXPECT_TRUE(ended(plain));
  EXPECT_TRUE(ended(stubborn));  // SIGTERM was ignored: SIGKILL after the grace
  ProcEntry e;
  ASSERT_TRUE(read_proc_entry(other, e));
  EXPECT_NE(e.state, 'Z') << "a process of another mark was stopped";
  ::kill(other, SIGKILL);
  EXPECT_TRUE(ended(other));
}

TEST(TreeWatcher, TheNextStartStopsOnlyTreesOfShellsThatAreGone) {
  // A "shell" that is gone: a child that ended and was reaped; its start time is in the mark.
  const pid_t gone = ::fork();
  if (gone == 0) {
    ::pause();
    ::_exit(0);
  }
  ProcEntry g;
  ASSERT_TRUE(read_proc_entry(gone, g));
  ::kill(gone, SIGKILL);
  ASSERT_TRUE(ended(gone));
  ProcEntry self;
  ASSERT_TRUE(read_proc_entry(::getpid(), self));
  const std::string dead = "KOVA_SIDECAR_TREE=" + std::to_string(gone) + "." + std::to_string(g.start_time) + ".0a1b";
  const std::string living =
      "KOVA_SIDECAR_TREE=" + std::to_string(::getpid()) + "." + std::to_string(self.start_time) + ".0a1c";
  const std::string foreign = "KOVA_SIDECAR_TREE=0a1b2c3d4e5f6a7b";
  const pid_t left = start_marked("trap '' TERM; while :; do sleep 1; done", dead);
  const pid_t kept = start_marked("exec sleep 600", living);
  const pid_t other = start_marked("exec sleep 600", foreign);
  for (auto [p, want] : {std::pair{left, dead}, std::pair{kept, living}, std::pair{other, foreign}}) {
    for (int i = 0; i < 2000 && !environment_has(p, want); ++i) ::usleep(1000);
    ASSERT_TRUE(environment_has(p, want)) << p;
  }
  // Only our own children: the machine's other processes are not this test's to stop.
  EXPECT_GE(stop_trees_of_dead_shells([](const ProcEntry& e) { return e.ppid == ::getpid(); }), 1);
  EXPECT_TRUE(ended(left));
  for (pid_t p : {kept, other}) {
    ProcEntry e;
    ASSERT_TRUE(read_proc_entry(p, e));
    EXPECT_NE(e.state, 'Z') << p;
    ::kill(p, SIGKILL);
    EXPECT_TRUE(ended(p));
  }
}

}  // namespace
}  // namespace kova
