#include "src/sidecar/orphan_reaper.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/lib/testing/test_support.h"
#include "src/sidecar/child_process.h"
#include "src/sidecar/process_tree.h"
#include "src/sidecar/spawn.h"

namespace kova::sidecar {
namespace {

// Zombie children of this process outside its own process group.
std::vector<pid_t> orphan_zombies() {
  std::vector<pid_t> out;
  for (const auto& e : read_process_table())
    if (e.ppid == ::getpid() && e.state == 'Z' && e.pgrp != ::getpgrp()) out.push_back(e.pid);
  return out;
}

// A sidecar-like process that orphans `n` short commands, then waits for its stdin to end and
// exits with 3.
pid_t start_orphan_maker(int n, int stdin_fd) {
  SpawnRequest r{"/bin/sh",
                 {"sh", "-c", "i=0; while [ $i -lt $0 ]; do ( true & ); i=$((i+1)); done; cat >/dev/null; exit 3",
                  std::to_string(n)},
                 {"PATH=/usr/bin:/bin"},
                 stdin_fd};
  auto started = spawn_tied_to_shell(r);
  return started ? *started.value : -1;
}

TEST(OrphanReaper, ReapsOrphansAndLeavesTheExitOfOwnChildrenToTheirOwners) {
  ASSERT_TRUE(become_child_subreaper());
  int in[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  const pid_t maker = start_orphan_maker(200, in[0]);
  ::close(in[0]);
  ASSERT_GT(maker, 0);
  ChildProcess sidecar(maker, in[1]);
  // A child of our own group that ends meanwhile, as GLib's and the webview's do.
  const pid_t own = ::fork();
  if (own == 0) ::_exit(7);
  ASSERT_GT(own, 0);

  // The thread reaps as orphans end; each pass here does the same work at once.
  start_orphan_reaper();
  ASSERT_TRUE(testing::wait_until([&] {
    reap_ended_orphans();
    int orphans = 0;
    for (const auto& e : read_process_table())
      if (e.ppid == ::getpid() && e.pid != maker && e.pid != own && e.pgrp == maker) ++orphans;
    return orphans == 0 && orphan_zombies().empty();
  }));

  int status = 0;
  ASSERT_EQ(::waitpid(own, &status, 0), own) << "our own child's exit was taken";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
  sidecar.wait();  // closes its stdin: it exits with 3, which stays ours to read
  EXPECT_TRUE(sidecar.reaped());
  EXPECT_EQ(sidecar.try_wait().exit_code, 3);
}

}  // namespace
}  // namespace kova::sidecar
