#include "src/sidecar/tree_watcher.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "src/sidecar/process_tree.h"

namespace kova::sidecar {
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

// Like start_marked, in a network namespace of its own (a user namespace too where only that is
// allowed); returns once its exec has run. 0 when the kernel allows neither.
pid_t start_marked_elsewhere(const std::string& script, const std::string& entry) {
  std::string sh = "/bin/sh", c = "-c", body = script, path = "PATH=/usr/bin:/bin", mark = entry;
  char* argv[] = {sh.data(), c.data(), body.data(), nullptr};
  char* envp[] = {path.data(), mark.data(), nullptr};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const char failed = 1;
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      (void)!::write(fds[1], &failed, 1);
      ::_exit(77);
    }
    ::execve("/bin/sh", argv, envp);
    ::_exit(127);
  }
  ::close(fds[1]);
  // The pipe ends at the exec (close-on-exec); a byte first says the namespace was refused.
  char byte = 0;
  ssize_t n;
  while ((n = ::read(fds[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  ::close(fds[0]);
  if (pid > 0 && n == 1) {
    ::waitpid(pid, nullptr, 0);
    return 0;
  }
  return pid;
}

TEST(TreeWatcher, TheNextStartStopsOnlyTreesOfShellsThatAreGoneInItsNetworkNamespace) {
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
  const std::string dead = "KOVA_SIDECAR_TREE=" + std::to_string(gone) + "." + std::to_string(g.start_time);
  const std::string living =
      "KOVA_SIDECAR_TREE=" + std::to_string(::getpid()) + "." + std::to_string(self.start_time) + ".0a1c";
  struct Row {
    const char* what;
    std::string entry;
    bool elsewhere;  // in a network namespace of its own
    bool stopped;
    pid_t pid = 0;  // 0: not started, no namespace could be made
  };
  std::vector<Row> rows = {
      {"a dead shell's tree, ignoring SIGTERM", dead + ".0a1b", false, true},
      {"a running shell's tree", living, false, false},
      {"a mark not of ours", "KOVA_SIDECAR_TREE=0a1b2c3d4e5f6a7b", false, false},
      // Another sandbox's leftovers cannot hold our port: they are not ours to stop, not even
      // a part of a tree that is stopped here.
      {"a dead shell's tree in another network namespace", dead + ".0a1d", true, false},
      {"a part in another network namespace of the tree stopped here", dead + ".0a1b", true, false},
  };
  for (auto& r : rows) {
    const char* script = r.stopped ? "trap '' TERM; while :; do sleep 1; done" : "exec sleep 600";
    r.pid = r.elsewhere ? start_marked_elsewhere(script, r.entry) : start_marked(script, r.entry);
    ASSERT_GE(r.pid, 0) << r.what;
    if (r.pid == 0) continue;
    // Each is marked once its exec has run.
    for (int i = 0; i < 2000 && !environment_has(r.pid, r.entry); ++i) ::usleep(1000);
    ASSERT_TRUE(environment_has(r.pid, r.entry)) << r.what;
    if (r.elsewhere) {
      ASSERT_NE(network_namespace(r.pid), network_namespace(::getpid())) << r.what;
    }
  }
  // Only our own children: the machine's other processes are not this test's to stop.
  EXPECT_GE(stop_trees_of_dead_shells([](const ProcEntry& e) { return e.ppid == ::getpid(); }), 1);
  bool skipped = false;
  for (auto& r : rows) {
    if (r.pid == 0) {
      skipped = true;
      continue;
    }
    if (r.stopped) {
      EXPECT_TRUE(ended(r.pid)) << r.what;
      continue;
    }
    ProcEntry e;
    ASSERT_TRUE(read_proc_entry(r.pid, e)) << r.what;
    EXPECT_NE(e.state, 'Z') << r.what << " was stopped";
    ::kill(r.pid, SIGKILL);
    EXPECT_TRUE(ended(r.pid));
  }
  if (skipped) GTEST_SKIP() << "no network namespace can be made here";
}

}  // namespace
}  // namespace kova::sidecar
