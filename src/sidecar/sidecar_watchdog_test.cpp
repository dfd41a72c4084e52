// The watchdog: its transition rules (one pass, a clock the test sets, real
// exited processes), real runs of each start-up failure kind, crash restarts,
// and restart_sidecar / start_sidecar_watchdog.
#include <signal.h>

#include <algorithm>
#include <ostream>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "src/sidecar/sidecar_supervisor.h"
#include "src/sidecar/testing/sidecar_fixture.h"

namespace kova::sidecar {
namespace {

using namespace kova::sidecar::testing;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Must equal the default startup_window in SidecarTimings, because the rows at kWindow and kWindow
// - 1ns test both sides of that limit.
constexpr auto kWindow = 5s;

// One row of the transition table: the state set up before a single pass, then the log lines,
// events, counters and outcome expected after it.
struct PassCase {
  const char* name;
  const char* first_mode;  // how the recorded process behaves; nullptr: none recorded
  bool kill_first;         // SIGKILL it from outside
  // Set for the rows whose process dies, so that the pass is sure to find it exited; clear where
  // it must still be running or none exists.
  bool wait_first_exit;
  std::optional<Clock::duration> since_start;  // none: no start instant recorded
  std::uint32_t failures_before;
  // remove_bun deletes the bundled program after the first start, so only the restart inside the
  // pass can fail.
  bool paused, shutting_down, remove_bun;
  // Only what the pass itself logs, without the lines spawn_sidecar writes for each start.
  Lines lines;
  std::vector<std::string> emits;
  std::uint32_t failures_after;
  bool child_after;  // a process is recorded after the pass
  WatchdogPass outcome;
};

const std::string kExit0 = "Sidecar exited unexpectedly: 0";
const std::string kExit1 = "Sidecar exited unexpectedly: 1";
const std::string kRestarting = "Restarting sidecar...";
const std::string kRestarted = "Sidecar restarted successfully";
// Expected events are compared as text, the event name and a space followed by the JSON, so the
// key order of the payload matters as well.
const std::string kEvent = "sidecar:error ";

// GoogleTest finds this by argument lookup and prints the row's name in failures instead of a dump
// of its bytes.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class WatchdogPassRules : public ::testing::TestWithParam<PassCase> {};

// Runs one pass on the test's own thread with no watchdog alive, which is why the state can be
// read and written here without its mutexes.
TEST_P(WatchdogPassRules, FollowTheTransitionTable) {
  const PassCase& c = GetParam();
  TempDir tmp;
  make_app_dir(tmp.path(), kIdleScript);
  // The fake clock set below moves the start's age to either side of this window without any real
  // waiting.
  SidecarTimings timings;  // the real 5 s window
  HostRig rig = make_rig(tmp.path(), timings);
  auto clock = std::make_shared<FakeClock>();
  rig.host.clock = clock;
  SidecarState& s = *rig.host.state;

  if (c.first_mode) {
    // Limited to this block: the child copies the environment when it is spawned, and the
    // replacement needs a different mode.
    ScopedEnv mode("FAKE_BUN_MODE", c.first_mode);
    SpawnResult first = spawn_sidecar(rig.host);
    ASSERT_TRUE(first) << first.error;
    // The whole group, as a kill from outside (an OOM kill, a user's kill) of a real tree would.
    if (c.kill_first) ::kill(-(*first.value)->pid(), SIGKILL);
    if (c.wait_first_exit) {
      // The exit status must still be there to collect, since the pass learns the exit code from
      // its own try_wait.
      ASSERT_TRUE(wait_exited_unreaped((*first.value)->pid()));
    }
    s.child = std::move(*first.value);
  }
  const auto t0 = clock->now();
  // Makes the process exactly since_start old when the pass looks. For kWindow - 1ns the age is
  // just under 5 s and counts as a start-up failure; for kWindow it does not.
  if (c.since_start) {
    s.started_at = t0;
    clock->set(t0 + *c.since_start);
  }
  s.startup_failures = c.failures_before;
  s.paused = c.paused;
  s.shutting_down = c.shutting_down;
  // Set as if a watchdog thread were running, so that the pass clearing it on End can be seen.
  s.watchdog_running = true;
  if (c.remove_bun) fs::remove(tmp.path() / "resources" / "bun");

  // The first spawn has already logged its lines; the comparison starts after them.
  const std::size_t logged_before = rig.logs->lines().size();
  ScopedEnv mode("FAKE_BUN_MODE", "hang");  // the restarted process stays up
  // With the bundled program removed, the PATH search finds no bun either, and spawn_sidecar
  // returns the ENOENT text that the failing row expects.
  ScopedEnv path("PATH", "/nonexistent");
  WatchdogPass outcome = sidecar_watchdog_pass(rig.host);

  Lines all = rig.logs->lines();
  EXPECT_EQ(without_start_lines(Lines(all.begin() + static_cast<long>(logged_before), all.end())), c.lines);
  EXPECT_EQ(rig.emits->payloads(), c.emits);
  EXPECT_EQ(s.startup_failures, c.failures_after);
  EXPECT_EQ(s.child != nullptr, c.child_after);
  EXPECT_EQ(outcome, c.outcome);
  // The flag has to fall exactly when the pass ends the watchdog; if it stayed set,
  // start_sidecar_watchdog would refuse to start another.
  EXPECT_EQ(s.watchdog_running.load(), outcome == WatchdogPass::Continue);
  if (std::find(c.lines.begin(), c.lines.end(), kRestarted) != c.lines.end()) {
    // A restart records its own start instant.
    ASSERT_TRUE(s.started_at);
    // Exact equality works because the fake clock stands still during the pass. An old instant
    // left here would make the new process look older than it is.
    EXPECT_EQ(*s.started_at, clock->now());
  }

  s.shutting_down = true;
  // Kills whatever is still recorded, either the replacement or a first process that the pass left
  // alone.
  stop_sidecar(rig.host);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, WatchdogPassRules,
    ::testing::Values(
        PassCase{"exit_0_exactly_at_the_window_is_normal", "exit:0", false, true, kWindow, 2, false, false, false,
                 {kExit0, kRestarting, kRestarted}, {}, 0, true, WatchdogPass::Continue},
        PassCase{"exit_long_after_start_resets_the_count", "exit:1", false, true, 60s, 1, false, false, false,
                 {kExit1, kRestarting, kRestarted}, {}, 0, true, WatchdogPass::Continue},
        PassCase{"exit_without_start_instant_is_normal", "exit:1", false, true, std::nullopt, 0, false, false,
                 false, {kExit1, kRestarting, kRestarted}, {}, 0, true, WatchdogPass::Continue},
        PassCase{"killed_from_outside", "hang", true, true, 60s, 0, false, false, false,
                 {"Sidecar exited unexpectedly: 137", kRestarting, kRestarted}, {}, 0, true, WatchdogPass::Continue},
        PassCase{"startup_crash_is_reported_and_restarted", "exit:1", false, true, kWindow - 1ns, 0, false, false,
                 false, {kExit1, kRestarting, kRestarted},
                 {kEvent + R"({"kind":"startup_crash","fatal":false,"exit_code":1})"}, 1, true,
                 WatchdogPass::Continue},
        PassCase{"third_startup_crash_gives_up", "exit:1", false, true, 1s, 2, false, false, false,
                 {kExit1, "Sidecar startup failed 3 time(s) (kind: startup_crash), giving up"},
                 {kEvent + R"({"kind":"startup_crash","fatal":true,"exit_code":1})"}, 3, false, WatchdogPass::End},
        PassCase{"missing_library_gives_up_at_once", "exit:127", false, true, 1s, 0, false, false, false,
                 {"Sidecar exited unexpectedly: 127", "Sidecar startup failed 1 time(s) (kind: dll_missing), giving up"},
                 {kEvent + R"({"kind":"dll_missing","fatal":true,"exit_code":127})"}, 1, false, WatchdogPass::End},
        PassCase{"illegal_instruction_gives_up_at_once", "sigill", false, true, 1s, 0, false, false, false,
                 {"Sidecar exited unexpectedly: 132",
                  "Sidecar startup failed 1 time(s) (kind: cpu_unsupported), giving up"},
                 {kEvent + R"({"kind":"cpu_unsupported","fatal":true,"exit_code":132})"}, 1, false,
                 WatchdogPass::End},
        PassCase{"restart_that_cannot_start_gives_up", "exit:1", false, true, 60s, 0, false, false, true,
                 {kExit1, kRestarting, "Failed to restart sidecar: No such file or directory"},
                 {kEvent + R"({"kind":"spawn_failed","fatal":true,"exit_code":null})"}, 0, false, WatchdogPass::End},
        PassCase{"still_running_is_left_alone", "hang", false, false, 1s, 1, false, false, false, {}, {}, 1, true,
                 WatchdogPass::Continue},
        PassCase{"no_process_is_left_alone", nullptr, false, false, std::nullopt, 0, false, false, false, {}, {}, 0,
                 false, WatchdogPass::Continue},
        PassCase{"paused_does_nothing_even_after_an_exit", "exit:1", false, true, 1s, 0, true, false, false, {}, {},
                 0, true, WatchdogPass::Continue},
        PassCase{"paused_without_process_does_nothing", nullptr, false, false, std::nullopt, 0, true, false, false,
                 {}, {}, 0, false, WatchdogPass::Continue},
        PassCase{"shutting_down_ends_the_watchdog", "exit:1", false, true, 1s, 0, false, true, false,
                 {"Watchdog: shutdown in progress, exiting watchdog thread"}, {}, 0, true, WatchdogPass::End}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// --- real watchdog threads --------------------------------------------------

struct KindRun {
  const char* name;
  const char* mode;
  std::vector<std::string> emits;
  // How many times the program is started in all. A fatal kind stops after the first;
  // startup_crash gets the first start and two restarts, and its third exit gives up.
  std::size_t starts;
};

void PrintTo(const KindRun& c, std::ostream* os) { *os << c.name; }

class WatchdogStartupFailure : public ::testing::TestWithParam<KindRun> {};

// A window longer than the period makes every exit of these quick-dying
// processes a start-up failure, as a start recorded by restart_sidecar would be.
TEST_P(WatchdogStartupFailure, RealProcessIsClassifiedAndReported) {
  FakeBunApp app(kIdleScript, GetParam().mode);
  SidecarTimings timings = fast_timings();
  timings.startup_window = 60s;
  HostRig rig = make_rig(app.dir(), timings);

  start_sidecar_at_setup(rig.host);
  ASSERT_TRUE(rig.emits->wait_for(GetParam().emits.size()));
  // The fatal event is emitted before the flag is cleared, so the event alone does not prove that
  // the pass is over. Once the flag is down the watchdog no longer touches the state, and the
  // child can be read below without its lock.
  ASSERT_TRUE(wait_until([&] { return !rig.host.state->watchdog_running.load(); }));
  EXPECT_EQ(rig.emits->payloads(), GetParam().emits);
  EXPECT_EQ(read_runs(app.record).size(), GetParam().starts);
  EXPECT_EQ(rig.host.state->child, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WatchdogStartupFailure,
    ::testing::Values(
        KindRun{"dll_missing", "exit:127", {kEvent + R"({"kind":"dll_missing","fatal":true,"exit_code":127})"}, 1},
        KindRun{
            "cpu_unsupported", "sigill", {kEvent + R"({"kind":"cpu_unsupported","fatal":true,"exit_code":132})"}, 1},
        KindRun{"startup_crash",
                "exit:3",
                {kEvent + R"({"kind":"startup_crash","fatal":false,"exit_code":3})",
                 kEvent + R"({"kind":"startup_crash","fatal":false,"exit_code":3})",
                 kEvent + R"({"kind":"startup_crash","fatal":true,"exit_code":3})"},
                3}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed ASSERT returns from this helper only, not from the calling test. The watchdog logs its
// farewell before it clears the flag, so that line is present once the wait succeeds.
void stop_and_wait_for_watchdog(HostRig& rig) {
  stop_sidecar(rig.host);
  ASSERT_TRUE(wait_until([&] { return !rig.host.state->watchdog_running.load(); }));
}

TEST(Watchdog, RestartsACrashedSidecarAtItsNextPass) {
  TempDir tmp;
  make_app_dir(tmp.path(), kIdleScript);
  HostRig rig = make_rig(tmp.path(), fast_timings());
  start_sidecar_at_setup(rig.host);
  pid_t first;
  {
    // The watchdog is already running and may replace the child at any pass, so the pid is copied
    // out under the lock.
    std::lock_guard lock(rig.host.state->child_mutex);
    ASSERT_NE(rig.host.state->child, nullptr);
    first = rig.host.state->child->pid();
  }
  // Taken before the kill, so every later line belongs to the crash and its restart.
  const std::size_t before = rig.logs->lines().size();
  ::kill(first, SIGKILL);
  ASSERT_TRUE(rig.logs->wait_for_line(kRestarted));

  Lines all = rig.logs->lines();
  Lines after(all.begin() + static_cast<long>(before), all.end());
  // Two lines from the pass, three from spawn_sidecar and one for the recorded restart.
  ASSERT_EQ(after.size(), 6u);
  // 137 is 128 + 9, the shell's way of reporting a death by SIGKILL.
  EXPECT_EQ(after[0], "Sidecar exited unexpectedly: 137");
  EXPECT_EQ(after[1], kRestarting);
  EXPECT_EQ(after[2].rfind("Starting Bun sidecar: ", 0), 0u);
  EXPECT_EQ(after[3], "resource_dir: " + tmp.path().string());
  EXPECT_EQ(after[4].rfind("Bun sidecar started with PID: ", 0), 0u);
  EXPECT_EQ(after[5], kRestarted);
  // A start-up failure emits an event even when it is restarted, so silence shows that this death
  // was taken as a normal one.
  EXPECT_TRUE(rig.emits->payloads().empty());

  stop_and_wait_for_watchdog(rig);
  EXPECT_EQ(rig.logs->lines().back(), "Watchdog: shutdown in progress, exiting watchdog thread");
}

TEST(Watchdog, CrashLoopIsRestartedOncePerPass) {
  TempDir tmp;
  make_app_dir(tmp.path(), kIdleScript);
  // Stays set for the whole test, since each restart copies the environment again and must crash
  // like the first.
  ScopedEnv mode("FAKE_BUN_MODE", "exit:1");
  HostRig rig = make_rig(tmp.path(), fast_timings());
  start_sidecar_at_setup(rig.host);
  // Four restarts at three lines each give the minimum of 12 lines checked below.
  ASSERT_TRUE(rig.logs->wait_for_line(kRestarted, 4));
  stop_and_wait_for_watchdog(rig);

  // Each pass sees one exit and makes one restart; none counts as a
  // start-up failure, since every start is a full period old when looked at.
  // The stop may land inside a later pass; look at the complete rounds.
  Lines all = rig.logs->lines();
  // The search runs backwards, and base() of the match points just past the last restart line, so
  // cutting there drops an unfinished round.
  auto last = std::find(all.rbegin(), all.rend(), kRestarted);
  Lines lines = without_start_lines(Lines(all.begin(), last.base()));
  ASSERT_GE(lines.size(), 12u);
  // Steps through whole rounds of exit, restarting and restarted; a missing or doubled restart
  // would shift the lines and fail the comparison.
  for (std::size_t i = 0; i + 3 <= lines.size(); i += 3)
    EXPECT_EQ(Lines(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(i) + 3),
              (Lines{kExit1, kRestarting, kRestarted}));
  EXPECT_EQ(lines.size() % 3, 0u);
  int starts = 0;
  for (const auto& l : Lines(all.begin(), last.base())) starts += l.rfind("Bun sidecar started with PID: ", 0) == 0;
  // The extra one is the start at setup, which has no restart lines: 12 lines are 4 rounds, hence
  // 5 starts.
  EXPECT_EQ(static_cast<std::size_t>(starts), lines.size() / 3 + 1);
  EXPECT_TRUE(rig.emits->payloads().empty());
  EXPECT_EQ(rig.host.state->startup_failures, 0u);
}

// --- restart_sidecar ----------------------------------------------------------

struct ThreadLog {
  // Thread bodies that were handed over but are never run. Their number tells how many watchdogs
  // would have been started.
  std::vector<std::function<void()>> bodies;
};

HostRig rig_with_captured_threads(const fs::path& dir, std::shared_ptr<ThreadLog> threads) {
  HostRig rig = make_rig(dir, fast_timings());
  // As no body runs, nothing clears watchdog_running after the first start, and no pass can
  // interfere with the state the test examines.
  rig.host.start_thread = [threads](std::function<void()> body) { threads->bodies.push_back(std::move(body)); };
  return rig;
}

TEST(RestartSidecar, WhileRunningStartsNothingButResetsAndEnsuresAWatchdog) {
  FakeBunApp app(kIdleScript, "hang");
  auto threads = std::make_shared<ThreadLog>();
  HostRig rig = rig_with_captured_threads(app.dir(), threads);
  SidecarState& s = *rig.host.state;
  // Stored directly, without store_started_child, so the start instant and the counters are the
  // test's to set.
  s.child = std::move(*spawn_sidecar(rig.host).value);
  // The spawn can return before the program has written its record, so wait for it before counting
  // runs.
  ASSERT_TRUE(wait_until([&] { return read_runs(app.record).size() == 1; }));
  // Any value will do; it only has to be present so that its removal can be seen.
  s.started_at = Clock::time_point{};
  s.startup_failures = 2;
  s.paused = true;

  EXPECT_EQ(restart_sidecar(rig.host), std::nullopt);
  EXPECT_EQ(read_runs(app.record).size(), 1u);
  EXPECT_EQ(s.startup_failures, 0u);
  // The instant is dropped and not renewed, because nothing was started. A later exit of this
  // process therefore counts as normal, not as a start-up failure.
  EXPECT_FALSE(s.started_at);
  EXPECT_FALSE(s.paused);
  EXPECT_EQ(threads->bodies.size(), 1u);

  EXPECT_EQ(restart_sidecar(rig.host), std::nullopt);
  // The flag is still set from the first call, so the second one returns before it reaches
  // start_thread.
  EXPECT_EQ(threads->bodies.size(), 1u) << "one watchdog at a time";
  stop_sidecar(rig.host);
}

TEST(RestartSidecar, AfterAnUpdateStopStartsAndRecordsANewProcess) {
  FakeBunApp app(kIdleScript, "hang");
  auto threads = std::make_shared<ThreadLog>();
  HostRig rig = rig_with_captured_threads(app.dir(), threads);
  SidecarState& s = *rig.host.state;
  s.child = std::move(*spawn_sidecar(rig.host).value);
  const pid_t old_pid = s.child->pid();
  ASSERT_TRUE(wait_until([&] { return read_runs(app.record).size() == 1; }));

  stop_sidecar_for_update(rig.host);
  EXPECT_TRUE(s.paused);
  // Only paused may be set here; shutting_down is final and would make restart_sidecar refuse.
  EXPECT_FALSE(s.shutting_down);
  EXPECT_FALSE(pid_alive(old_pid));
  // While paused, a pass keeps the watchdog going but starts nothing, so no sidecar comes up in
  // the middle of an update.
  EXPECT_EQ(sidecar_watchdog_pass(rig.host), WatchdogPass::Continue);

  EXPECT_EQ(restart_sidecar(rig.host), std::nullopt);
  ASSERT_TRUE(wait_until([&] { return read_runs(app.record).size() == 2; }));
  ASSERT_NE(s.child, nullptr);
  EXPECT_TRUE(pid_alive(s.child->pid()));
  // Recorded by store_started_child, which accepts the process although paused is still set,
  // because restart_sidecar passes LeavingPause.
  EXPECT_TRUE(s.started_at);
  EXPECT_FALSE(s.paused);
  EXPECT_EQ(read_runs(app.record).size(), 2u);
  EXPECT_EQ(threads->bodies.size(), 1u);
  stop_sidecar(rig.host);
}

TEST(RestartSidecar, AStartThatFailsReturnsItsTextAndStillLeavesAWatchdog) {
  TempDir tmp;
  // Neither a bundled bun nor one on PATH, so the spawn fails before any process is created.
  make_app_dir(tmp.path(), kIdleScript, /*with_bun=*/false);
  ScopedEnv path("PATH", "/nonexistent");
  auto threads = std::make_shared<ThreadLog>();
  HostRig rig = rig_with_captured_threads(tmp.path(), threads);
  // Nothing is recorded to stop; the call is here to set paused, so that the failing restart can
  // be seen to clear it.
  stop_sidecar_for_update(rig.host);

  EXPECT_EQ(restart_sidecar(rig.host), std::optional<std::string>("No such file or directory"));
  EXPECT_FALSE(rig.host.state->paused);
  // Cleared before the spawn and set only when a child is stored, which a failed start never
  // reaches.
  EXPECT_FALSE(rig.host.state->started_at);
  EXPECT_EQ(threads->bodies.size(), 1u);
  EXPECT_TRUE(rig.emits->payloads().empty()) << "restart_sidecar reports to its caller, not the pages";
}

TEST(RestartSidecar, AfterStopSidecarStartsNothing) {
  FakeBunApp app(kIdleScript, std::nullopt);
  auto threads = std::make_shared<ThreadLog>();
  HostRig rig = rig_with_captured_threads(app.dir(), threads);
  stop_sidecar(rig.host);
  // The second stop finds no recorded child and must do no harm.
  stop_sidecar(rig.host);  // a close request and then the exit event

  EXPECT_EQ(restart_sidecar(rig.host), std::optional<std::string>("sidecar is shutting down"));
  // No record file means that the program never ran: the shutdown check comes before any spawn.
  EXPECT_FALSE(fs::exists(app.record));
  EXPECT_EQ(rig.host.state->child, nullptr);
  EXPECT_TRUE(threads->bodies.empty());
  EXPECT_TRUE(rig.host.state->shutting_down);
}

// --- start_sidecar_watchdog ---------------------------------------------------

TEST(StartWatchdog, AThreadThatCannotBeCreatedClearsTheFlag) {
  TempDir tmp;
  HostRig rig = make_rig(tmp.path(), fast_timings());
  int attempts = 0;
  // Fails the way std::thread does when the system has no threads left.
  rig.host.start_thread = [&](std::function<void()>) {
    ++attempts;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  start_sidecar_watchdog(rig.host);
  EXPECT_FALSE(rig.host.state->watchdog_running);
  ASSERT_EQ(rig.logs->lines().size(), 1u);
  // Only the beginning is compared, as the rest is the exception's own text.
  EXPECT_EQ(rig.logs->lines()[0].rfind("failed to spawn thread", 0), 0u);

  start_sidecar_watchdog(rig.host);  // a later call tries again
  // Had the flag stayed set after the first failure, the second call would have returned early and
  // left this at 1.
  EXPECT_EQ(attempts, 2);
}

TEST(StartWatchdog, ARealWatchdogEndsAtItsFirstPassAfterStop) {
  TempDir tmp;
  HostRig rig = make_rig(tmp.path(), fast_timings());
  start_sidecar_watchdog(rig.host);
  // Does nothing, because the first call set the flag itself before it returned, not later from
  // the new thread.
  start_sidecar_watchdog(rig.host);
  EXPECT_TRUE(rig.host.state->watchdog_running);
  stop_and_wait_for_watchdog(rig);
  // Each watchdog thread logs this line once as it ends, so a count of one also shows that the
  // second call started no thread.
  EXPECT_EQ(rig.logs->count("Watchdog: shutdown in progress, exiting watchdog thread"), 1);
}

}  // namespace
}  // namespace kova::sidecar
