// Stopping the sidecar ends its whole process tree, also processes that left
// its group, and frees the port; a stop that races a restart leaves nothing.
#include <signal.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "src/sidecar/sidecar_supervisor.h"
#include "src/sidecar/process_tree.h"
#include "src/sidecar/test_support.h"

namespace kova {
namespace {

using namespace kova::sidecar_testing;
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
  TempDir tmp;
  make_app_dir(tmp.path(), kListenScript);
  const fs::path record = tmp.path() / "record";
  ScopedEnv rec("FAKE_BUN_RECORD", record.string());
  ScopedEnv mode("FAKE_BUN_MODE", "children setsid-grandchild serve");
  HostRig rig = make_rig(tmp.path(), fast_timings());
  auto threads = std::make_shared<int>(0);
  rig.host.start_thread = [threads](std::function<void()>) { ++*threads; };

  start_sidecar_at_setup(rig.host);
  BunRun run = wait_for_tree(record, 2, 1);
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
  TempDir tmp;
  make_app_dir(tmp.path(), kIdleScript);
  const fs::path record = tmp.path() / "record";
  ScopedEnv rec("FAKE_BUN_RECORD", record.string());
  ScopedEnv mode("FAKE_BUN_MODE", "ignore-term children setsid-grandchild hang");
  HostRig rig = make_rig(tmp.path());  // the real 5 s grace period
  rig.host.state->child = std::move(*spawn_sidecar(rig.host).value);
  BunRun run = wait_for_tree(record, 2, 1);

  stop_sidecar(rig.host);
  EXPECT_EQ(rig.logs->count("Sidecar did not exit within 5s, sending SIGKILL"), 1);
  for (pid_t p : tree_of(run)) EXPECT_FALSE(pid_alive(p)) << p;
  EXPECT_EQ(rig.host.state->child, nullptr);
}

// The watchdog has passed its flag checks and is starting a new sidecar when
// the application quits: the quit's stop finds nothing, so the new process
// must be stopped as soon as it is recorded.
TEST(StopSidecar, AStopDuringAWatchdogRestartLeavesNoOrphan) {
  TempDir tmp;
  make_app_dir(tmp.path(), kIdleScript);
  const fs::path record = tmp.path() / "record";
  ScopedEnv rec("FAKE_BUN_RECORD", record.string());
  ScopedEnv mode("FAKE_BUN_MODE", "children hang");
  HostRig rig = make_rig(tmp.path(), fast_timings());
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
  ASSERT_TRUE(wait_until([&] { return read_runs(record).size() == 1 && read_runs(record)[0].children.size() == 2; }));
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
  for (const auto& run : read_runs(record))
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
}  // namespace kova
