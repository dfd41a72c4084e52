// Stopping the sidecar ends its whole process tree, also processes that left
// its group, and frees the port; a stop that races a restart leaves nothing.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "src/sidecar/process_tree.h"
#include "src/sidecar/sidecar_supervisor.h"
#include "src/sidecar/testing/sidecar_fixture.h"

namespace kova::sidecar {
namespace {

using namespace kova::sidecar::testing;
using namespace std::chrono_literals;

std::vector<pid_t> tree_of(const BunRun& run) {
  std::vector<pid_t> all{run.pid};
  all.insert(all.end(), run.children.begin(), run.children.end());
  all.insert(all.end(), run.middles.begin(), run.middles.end());
  all.insert(all.end(), run.grandchildren.begin(), run.grandchildren.end());
  return all;
}

BunRun wait_for_tree(const fs::path& record, std::size_t children, std::size_t grandchildren) {
  BunRun run;
  wait_until([&] {
    auto runs = read_runs(record);
    if (runs.empty()) return false;
    run = runs.back();
    return run.children.size() >= children && run.grandchildren.size() >= grandchildren;
  });
  return run;
}

TEST(StopSidecar, EndsTheWholeTreeIncludingASetsidGrandchildAndFreesThePort) {
  ASSERT_TRUE(sidecar_port_free()) << "another program holds port 19720";
  FakeBunApp app(kListenScript, "children setsid-grandchild serve");
  HostRig rig = make_rig(app.dir(), fast_timings());
  auto threads = std::make_shared<int>(0);
  rig.host.start_thread = [threads](std::function<void()>) { ++*threads; };

  start_sidecar_at_setup(rig.host);
  BunRun run = wait_for_tree(app.record, 2, 1);
  ASSERT_EQ(run.grandchildren.size(), 1u);
  ASSERT_TRUE(wait_until([] { return !sidecar_port_free(); })) << "the sidecar listens on 19720";
  {
    ProcEntry g;
    ASSERT_TRUE(read_proc_entry(run.grandchildren[0], g));
    EXPECT_NE(g.pgrp, run.pgid) << "the grandchild left the sidecar's group";
  }

  stop_sidecar(rig.host);
  for (pid_t p : tree_of(run)) EXPECT_FALSE(pid_alive(p)) << p;
  EXPECT_TRUE(sidecar_port_free());
  EXPECT_EQ(rig.host.state->child, nullptr);
  EXPECT_TRUE(rig.host.state->shutting_down);
  EXPECT_EQ(rig.logs->count("Sidecar did not exit within 2s, sending SIGKILL"), 0);

  stop_sidecar(rig.host);  // later hooks find nothing
  EXPECT_EQ(rig.logs->lines().size(), 3u);
}

TEST(StopSidecar, ATreeIgnoringSigtermIsKilledAfterTheGracePeriod) {
  FakeBunApp app(kIdleScript, "ignore-term children setsid-grandchild hang");
  HostRig rig = make_rig(app.dir());  // the real 5 s grace period
  rig.host.state->child = std::move(*spawn_sidecar(rig.host).value);
  BunRun run = wait_for_tree(app.record, 2, 1);

  stop_sidecar(rig.host);
  EXPECT_EQ(rig.logs->count("Sidecar did not exit within 5s, sending SIGKILL"), 1);
  for (pid_t p : tree_of(run)) EXPECT_FALSE(pid_alive(p)) << p;
  EXPECT_EQ(rig.host.state->child, nullptr);
}

// The watchdog has passed its flag checks and is starting a new sidecar when
// the application quits: the quit's stop finds nothing, so the new process
// must be stopped as soon as it is recorded.
TEST(StopSidecar, AStopDuringAWatchdogRestartLeavesNoOrphan) {
  FakeBunApp app(kIdleScript, "children hang");
  HostRig rig = make_rig(app.dir(), fast_timings());
  auto guard_calls = std::make_shared<std::atomic<int>>(0);
  SidecarHost host_for_stop = rig.host;
  rig.host.ensure_port_free = [guard_calls, host_for_stop] {
    if (++*guard_calls == 2) std::thread([host_for_stop] { stop_sidecar(host_for_stop); }).join();
  };

  start_sidecar_at_setup(rig.host);
  pid_t first;
  {
    std::lock_guard lock(rig.host.state->child_mutex);
    first = rig.host.state->child->pid();
  }
  ASSERT_TRUE(wait_until([&] {
    auto runs = read_runs(app.record);
    return runs.size() == 1 && runs[0].children.size() == 2;
  }));
  ::kill(-first, SIGKILL);

  ASSERT_TRUE(rig.logs->wait_for_line("Stopping the sidecar that started during a stop"));
  ASSERT_TRUE(wait_until([&] { return !rig.host.state->watchdog_running.load(); }));
  EXPECT_EQ(rig.host.state->child, nullptr);
  EXPECT_EQ(rig.logs->count("Sidecar restarted successfully"), 0);
  std::vector<pid_t> started;
  for (const auto& line : rig.logs->lines())
    if (line.rfind("Bun sidecar started with PID: ", 0) == 0) started.push_back(std::stoi(line.substr(30)));
  ASSERT_EQ(started.size(), 2u);
  EXPECT_FALSE(pid_alive(started[1]));
  for (const auto& run : read_runs(app.record))
    for (pid_t p : tree_of(run)) EXPECT_FALSE(pid_alive(p)) << p;
  EXPECT_EQ(rig.logs->lines().back(), "Watchdog: shutdown in progress, exiting watchdog thread");
}

// The fake bun's default runs the repository's fake sidecar:
// it listens where the pages expect it, and a stop frees that port again.
TEST(StopSidecar, TestBackendRunsAsTheSidecarAndItsPortIsFreedByTheStop) {
  if (!fs::exists(fs::path(KOVA_SOURCE_DIR) / "testing" / "node_modules" / "ws"))
    GTEST_SKIP() << "testing/ has no node_modules (scripts/setup.sh installs them)";
  ASSERT_TRUE(sidecar_port_free()) << "another program holds port 19720";
  TempDir tmp;
  make_app_dir(tmp.path(), "");
  fs::create_symlink(fake_sidecar_path(), tmp.path() / "resources" / "sidecar" / "dist" / "index.js");
  ScopedEnv mode("FAKE_BUN_MODE", std::nullopt);
  HostRig rig = make_rig(tmp.path(), fast_timings());
  rig.host.start_thread = [](std::function<void()>) {};

  start_sidecar_at_setup(rig.host);
  ASSERT_TRUE(wait_until([] { return !sidecar_port_free(); })) << "the fake sidecar listens on 19720";
  stop_sidecar(rig.host);
  EXPECT_TRUE(sidecar_port_free());
  EXPECT_EQ(rig.logs->count("Sidecar did not exit within 2s, sending SIGKILL"), 0);
}

// A child of ours that is no sidecar's: what the webview starts.
pid_t start_plain_child(const char* const argv[]) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);  // never holds the test's output open
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  return pid;
}

// A daemon that double-forks away from the sidecar is handed to the shell (a
// subreaper) and stopped with the tree; the shell's other children and their
// orphans, which carry no sidecar mark, are left alone, and so is a sidecar's
// orphan once its own tree no longer runs (it is stopped at the next stop).
TEST(StopSidecar, AsSubreaperStopsTheSidecarsDaemonsButNoOtherChildOfOurs) {
  ASSERT_TRUE(become_child_subreaper());
  FakeBunApp app(kIdleScript, "daemon serve");
  HostRig rig = make_rig(app.dir(), fast_timings());
  rig.host.start_thread = [](std::function<void()>) {};

  const char* const sleeper[] = {"/bin/sleep", "1000", nullptr};
  const pid_t web_child = start_plain_child(sleeper);
  pid_t foreign = -1;
  struct Cleanup {
    const pid_t& a;
    const pid_t& b;
    ~Cleanup() {
      for (pid_t p : {a, b})
        if (p > 0 && ::kill(p, SIGKILL) == 0) ::waitpid(p, nullptr, 0);
    }
  } cleanup{web_child, foreign};
  // A foreign double-fork: its orphan comes to us as well, without the mark.
  const fs::path foreign_pid = app.dir() / "foreign";
  const std::string foreign_cmd =
      "( setsid sleep 1000 </dev/null >/dev/null 2>&1 & echo $! > " + foreign_pid.string() + " )";
  const char* const forker[] = {"/bin/sh", "-c", foreign_cmd.c_str(), nullptr};
  const pid_t f = start_plain_child(forker);
  int st = 0;
  ::waitpid(f, &st, 0);
  ASSERT_TRUE(wait_until([&] { return !read_file(foreign_pid).empty(); }));
  foreign = std::stoi(read_file(foreign_pid));

  start_sidecar_at_setup(rig.host);
  ASSERT_TRUE(wait_until([&] {
    auto runs = read_runs(app.record);
    return !runs.empty() && !runs.back().daemons.empty();
  }));
  const pid_t daemon = read_runs(app.record).back().daemons[0];
  ProcEntry d;
  ASSERT_TRUE(wait_until([&] { return read_proc_entry(daemon, d) && d.ppid == ::getpid(); }))
      << "the daemon is handed to us";

  stop_sidecar(rig.host);
  EXPECT_FALSE(pid_alive(daemon));
  EXPECT_TRUE(pid_alive(web_child));
  EXPECT_TRUE(pid_alive(foreign));
  EXPECT_FALSE(read_proc_entry(daemon, d)) << "its zombie is reaped";

  // A sidecar that died on its own left a daemon: the next stop, with no sidecar, ends it.
  SidecarHost second = make_rig(app.dir(), fast_timings()).host;
  second.start_thread = [](std::function<void()>) {};
  start_sidecar_at_setup(second);
  pid_t pid2;
  {
    std::lock_guard lock(second.state->child_mutex);
    pid2 = second.state->child->pid();
  }
  ASSERT_TRUE(wait_until([&] {
    auto runs = read_runs(app.record);
    return runs.size() == 2 && !runs.back().daemons.empty();
  }));
  const pid_t daemon2 = read_runs(app.record).back().daemons[0];
  ASSERT_TRUE(wait_until([&] { return read_proc_entry(daemon2, d) && d.ppid == ::getpid() && d.pgrp != pid2; }));
  ::kill(-pid2, SIGKILL);
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(second.state->child_mutex);
    return second.state->child->try_wait().state == ChildStatus::State::Exited;
  }));
  second.state->child.reset();
  ASSERT_TRUE(pid_alive(daemon2));
  stop_sidecar(second);
  EXPECT_FALSE(pid_alive(daemon2));
  EXPECT_TRUE(pid_alive(web_child));
  EXPECT_TRUE(pid_alive(foreign));
}

TEST(StopSidecar, WithoutAProcessOnlySetsTheFlags) {
  TempDir tmp;
  HostRig rig = make_rig(tmp.path(), fast_timings());
  rig.host.state->paused = true;
  stop_sidecar(rig.host);
  EXPECT_TRUE(rig.host.state->shutting_down);
  EXPECT_FALSE(rig.host.state->paused);
  EXPECT_TRUE(rig.logs->lines().empty());
}

}  // namespace
}  // namespace kova::sidecar
