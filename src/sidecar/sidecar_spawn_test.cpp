// Starting the sidecar: program, arguments, environment, process group,
// stdin, log lines, and exec failures that must be spawn errors.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "src/sidecar/sidecar_supervisor.h"
#include "src/sidecar/spawn.h"
#include "src/sidecar/testing/sidecar_fixture.h"

namespace kova::sidecar {
namespace {

using namespace kova::sidecar::testing;

// The sidecar must not outlive the shell, even a shell killed with SIGKILL;
// and the thread that asked for the start may end long before the shell.
TEST(SidecarParentDeath, EndsWhenTheShellIsKilledNotWhenTheStartingThreadEnds) {
  TempDir tmp;
  make_app_dir(tmp.path(), kIdleScript);
  ScopedEnv mode("FAKE_BUN_MODE", std::nullopt);
  // The forked shell reports the sidecar's pid through this pipe, because the sidecar is a
  // grandchild of the test process and its pid is not otherwise known here.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t shell = ::fork();
  if (shell == 0) {
    ::close(fds[0]);
    HostRig rig = make_rig(tmp.path());
    pid_t pid = -1;
    // Joining at once means the thread that called spawn_sidecar has ended before the pid is
    // written. On Linux a parent-death signal follows the creating thread rather than the whole
    // process, so this is the case that tells the two apart.
    std::thread([&] {
      SpawnResult started = spawn_sidecar(rig.host);
      if (started) pid = (*started.value)->pid();
      std::unique_ptr<ChildProcess> keep = std::move(*started.value);
      keep.release();  // the pipe stays open: stdin must not be what ends it
    }).join();
    (void)!::write(fds[1], &pid, sizeof pid);
    // Keeps the forked shell running after its starting thread is gone, and keeps the forked copy
    // from returning into gtest and running the rest of the tests a second time.
    for (;;) ::pause();
  }
  ::close(fds[1]);
  pid_t sidecar = -1;
  // The parent closed its own write end first, so a shell that dies before reporting gives end of
  // file and a failed assertion instead of a read that waits on the parent's own copy.
  ASSERT_EQ(::read(fds[0], &sidecar, sizeof sidecar), static_cast<ssize_t>(sizeof sidecar));
  ::close(fds[0]);
  // Must come before the kill at the end: pid starts as -1, and kill(-1, SIGKILL) would signal
  // every process this user may signal.
  ASSERT_GT(sidecar, 0);
  // A death that must not happen cannot be polled for, so the test allows half a second for one to
  // show.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(pid_alive(sidecar)) << "the end of the starting thread stopped the sidecar";

  ::kill(shell, SIGKILL);
  int st = 0;
  ::waitpid(shell, &st, 0);
  // The sidecar is not a child of the test process, so waitpid cannot be used on it and its end is
  // polled for.
  EXPECT_TRUE(wait_until([&] { return !pid_alive(sidecar); })) << "the sidecar outlived the shell";
  ::kill(sidecar, SIGKILL);
}

struct StartCase {
  const char* name;
  // True puts an executable resources/uv into the app, and KOVA_UV_PATH must then name it; false
  // leaves it out, and the variable must become plain "uv" rather than keep the inherited
  // /elsewhere/uv.
  bool with_uv;
};

// gtest finds this by argument-dependent lookup and prints the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class SidecarStart : public ::testing::TestWithParam<StartCase> {};

// The fake bun writes down what it was started with, read_runs parses that record, and the test
// compares this view from inside the child with what the shell meant to pass.
TEST_P(SidecarStart, RunsTheBundledBunInItsOwnGroupWithTheSidecarEnvironment) {
  TempDir tmp;
  const fs::path app = tmp.path() / "app";
  make_app_dir(app, kIdleScript);
  if (GetParam().with_uv) write_file(app / "resources" / "uv", "#!/bin/sh\n", 0755);
  const fs::path record = tmp.path() / "record";
  ScopedEnv rec("FAKE_BUN_RECORD", record.string());
  ScopedEnv mode("FAKE_BUN_MODE", std::nullopt);  // default: node runs the script
  ScopedEnv port("KOVA_WS_PORT", "1234");         // must be replaced
  ScopedEnv uv("KOVA_UV_PATH", "/elsewhere/uv");
  ScopedEnv mark("KOVA_TEST_INHERITED", "yes");

  HostRig rig = make_rig(app);
  SpawnResult started = spawn_sidecar(rig.host);
  ASSERT_TRUE(started) << started.error;
  const pid_t pid = (*started.value)->pid();
  // The child writes its record some time after spawn_sidecar has returned, so the record has to
  // be waited for.
  ASSERT_TRUE(wait_until([&] { return read_runs(record).size() == 1; }));
  BunRun run = read_runs(record)[0];

  const std::string script = (app / "resources" / "sidecar" / "dist" / "index.js").string();
  EXPECT_EQ(run.pid, pid);
  EXPECT_EQ(run.exe, (app / "resources" / "bun").string());
  EXPECT_EQ(run.args, (std::vector<std::string>{"run", script}));
  EXPECT_EQ(run.cwd, fs::current_path().string());
  EXPECT_EQ(run.ppid, ::getpid());
  // A group id equal to the pid marks the group's leader, which lets a signal sent to -pid reach
  // the group.
  EXPECT_EQ(run.pgid, pid) << "the sidecar leads a process group of its own";
  EXPECT_NE(run.pgid, ::getpgrp());
  EXPECT_EQ(run.stdin_link.rfind("pipe:", 0), 0u) << run.stdin_link;
  EXPECT_EQ(run.stdin_ready, "no") << "stdin stays open and is never written";
  EXPECT_EQ(run.env["KOVA_WS_PORT"], "19720");
  EXPECT_EQ(run.env["KOVA_UV_PATH"], GetParam().with_uv ? (app / "resources" / "uv").string() : "uv");
  EXPECT_EQ(run.env["KOVA_RESOURCE_DIR"], (app / "resources").string());
  EXPECT_EQ(run.env["KOVA_TEST_INHERITED"], "yes");

  // Comparing the whole list also fixes the order of the lines and rules out extra ones.
  EXPECT_EQ(rig.logs->lines(),
            (std::vector<std::string>{
                "Starting Bun sidecar: " + (app / "resources" / "bun").string() + " run " + script + " (exists: true)",
                "resource_dir: " + app.string(),
                "Bun sidecar started with PID: " + std::to_string(pid),
            }));

  // spawn_sidecar returns the child without recording it, while stop_sidecar works on
  // state->child, so the test hands the child over before stopping it.
  rig.host.state->child = std::move(*started.value);
  stop_sidecar(rig.host);
  EXPECT_FALSE(pid_alive(pid));
}

INSTANTIATE_TEST_SUITE_P(Uv, SidecarStart,
                         ::testing::Values(StartCase{"bundled_uv", true}, StartCase{"uv_on_path", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SidecarStart, BareBunIsSearchedOnAbsolutePathEntriesOnly) {
  TempDir tmp;
  const fs::path app = tmp.path() / "app";
  // Without a bundled bun the start falls back to the bare name "bun", which is what makes PATH
  // matter here.
  make_app_dir(app, "", /*with_bun=*/false);
  const fs::path bin = tmp.path() / "bin";
  fs::create_directories(bin);
  fs::create_symlink(fake_bun_path(), bin / "bun");
  // A bun in a folder named by a relative PATH entry must never run.
  const fs::path work = tmp.path() / "work";
  const fs::path marker = tmp.path() / "wrong-bun-ran";
  write_file(work / "rel" / "bun", "#!/bin/sh\ntouch " + marker.string() + "\nsleep 600\n", 0755);
  const fs::path old_cwd = fs::current_path();
  // The relative entry "rel" leads to the wrong bun only from this folder; from elsewhere the test
  // would pass without proving anything.
  fs::current_path(work);

  const fs::path record = tmp.path() / "record";
  ScopedEnv rec("FAKE_BUN_RECORD", record.string());
  ScopedEnv mode("FAKE_BUN_MODE", "hang");
  // The entries are tried in this order: "rel" is relative and the empty one means the current
  // folder, so both must be passed over, and the first match is the symlink in bin.
  ScopedEnv path("PATH", "rel::" + bin.string() + ":/usr/bin:/bin");

  HostRig rig = make_rig(app);
  SpawnResult started = spawn_sidecar(rig.host);
  // Restored before the assertions, since a failing ASSERT leaves the test at once and later tests
  // would run in a deleted folder.
  fs::current_path(old_cwd);
  ASSERT_TRUE(started) << started.error;
  ASSERT_TRUE(wait_until([&] { return read_runs(record).size() == 1; }));
  EXPECT_EQ(read_runs(record)[0].exe, (bin / "bun").string());
  EXPECT_FALSE(fs::exists(marker));
  const std::string script = (app / "resources" / "sidecar" / "dist" / "index.js").string();
  EXPECT_EQ(rig.logs->lines().at(0), "Starting Bun sidecar: bun run " + script + " (exists: false)");

  rig.host.state->child = std::move(*started.value);
  stop_sidecar(rig.host);
}

struct ExecFailure {
  const char* name;
  // Receives the app's resources folder, which holds no bun yet, and puts the unusable one there,
  // or nothing.
  std::function<void(const fs::path& resources)> prepare;
  const char* error;
};

void PrintTo(const ExecFailure& c, std::ostream* os) { *os << c.name; }

class SidecarExecFailure : public ::testing::TestWithParam<ExecFailure> {};

// A program that cannot be run is a spawn error reported once, never a child
// that exits with 127 (which would read as a missing library).
TEST_P(SidecarExecFailure, IsASpawnErrorAndOneFatalSpawnFailedEvent) {
  TempDir tmp;
  const fs::path app = tmp.path() / "app";
  make_app_dir(app, kIdleScript, /*with_bun=*/false);
  GetParam().prepare(app / "resources");
  const fs::path record = tmp.path() / "record";
  ScopedEnv rec("FAKE_BUN_RECORD", record.string());
  // Nothing creates the "empty" folder, and the other two entries are not absolute, so the search
  // for a bare bun finds nothing on any machine.
  ScopedEnv path("PATH", (tmp.path() / "empty").string() + "::relative");

  HostRig rig = make_rig(app);
  std::vector<std::function<void()>> threads;
  // Keeps the watchdog's body instead of running it, so the passes below are made by the test
  // itself, without timing or a second thread.
  rig.host.start_thread = [&](std::function<void()> body) { threads.push_back(std::move(body)); };
  start_sidecar_at_setup(rig.host);

  auto lines = without_start_lines(rig.logs->lines());
  EXPECT_EQ(lines, (std::vector<std::string>{std::string("Failed to start sidecar: ") + GetParam().error}));
  EXPECT_EQ(rig.emits->payloads(),
            (std::vector<std::string>{R"(sidecar:error {"kind":"spawn_failed","fatal":true,"exit_code":null})"}));
  EXPECT_EQ(rig.host.state->child, nullptr);
  EXPECT_FALSE(fs::exists(record));

  // The watchdog is started anyway and finds nothing, silently.
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_TRUE(rig.host.state->watchdog_running.load());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sidecar_watchdog_pass(rig.host), WatchdogPass::Continue);
  // Two start lines and the one failure line: the three passes added nothing.
  EXPECT_EQ(rig.logs->lines().size(), 3u);
  EXPECT_EQ(rig.emits->payloads().size(), 1u);
}

// The texts are the system's messages for the exec error. A script whose interpreter is missing
// gives "No such file or directory" although the script itself exists, and a folder gives
// "Permission denied".
INSTANTIATE_TEST_SUITE_P(
    Programs, SidecarExecFailure,
    ::testing::Values(
        ExecFailure{"no_bun_anywhere", [](const fs::path&) {}, "No such file or directory"},
        ExecFailure{"bundled_bun_not_executable",
                    [](const fs::path& r) { write_file(r / "bun", "#!/bin/sh\nexit 0\n", 0644); }, "Permission denied"},
        ExecFailure{"bundled_bun_missing_interpreter",
                    [](const fs::path& r) { write_file(r / "bun", "#!/nonexistent/interpreter\n", 0755); },
                    "No such file or directory"},
        ExecFailure{"bundled_bun_is_a_folder", [](const fs::path& r) { fs::create_directories(r / "bun"); },
                    "Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

// The child must start clean whatever the shell has set up (the spawning thread inherits this
// thread's mask): no signal blocked or ignored, no descriptor of ours but the stdin it was given;
// and its reset of every handler must not reach the shell's own.
TEST(SpawnTiedToShell, ChildStartsWithDefaultSignalsAndOnlyStdioAndItsStdin) {
  TempDir tmp;
  const fs::path out = tmp.path() / "status";
  struct sigaction caught {
  }, old_usr1{}, old_usr2{};
  caught.sa_handler = [](int) {};
  ASSERT_EQ(::sigaction(SIGUSR1, &caught, &old_usr1), 0);
  // Exec turns caught signals back to their default but keeps ignored ones ignored, so SIGUSR2
  // shows whether the child resets them itself.
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGUSR2, &ignored, &old_usr2), 0);
  // A blocked signal also stays blocked across exec, so the child has to clear its mask
  // explicitly.
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGHUP);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);
  // Exec would keep this descriptor open, so its number would appear in the child's listing if the
  // child did not close it.
  const int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(leaked, 0);
  int in[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);

  // The argument after the command string becomes $0 in sh -c, so the output path reaches the
  // script without being quoted into it. The first command creates the file and the second appends
  // to it.
  SpawnRequest r{
      "/bin/sh",
      {"sh", "-c", "grep -E '^Sig(Blk|Ign)' /proc/self/status > \"$0\"; ls /proc/self/fd >> \"$0\"", out.string()},
      {"PATH=/usr/bin:/bin"},
      in[0]};
  auto started = spawn_tied_to_shell(r);
  ASSERT_TRUE(started);
  int st = 0;
  // Waiting for the shell to end also ensures that the file is complete before it is read.
  ASSERT_EQ(::waitpid(*started.value, &st, 0), *started.value);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;

  std::ifstream f(out);
  std::stringstream text;
  // Each mask is in hexadecimal, with signal n at bit n-1. A SIGHUP (1) still blocked would make
  // SigBlk end in 1 instead of 0.
  text << f.rdbuf();
  // ls opens the folder it lists: 3 is its own.
  EXPECT_EQ(text.str(), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n0\n1\n2\n3\n");

  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGUSR1, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, caught.sa_handler) << "the shell's handler was changed";

  ::close(in[0]);
  ::close(in[1]);
  ::close(leaked);
  // The mask and the handlers would otherwise carry over into later tests in this process.
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGUSR1, &old_usr1, nullptr);
  ::sigaction(SIGUSR2, &old_usr2, nullptr);
}

TEST(SidecarStart, UnknownResourceDirectoryStartsNothing) {
  TempDir tmp;
  const fs::path record = tmp.path() / "record";
  ScopedEnv rec("FAKE_BUN_RECORD", record.string());
  HostRig rig = make_rig(tmp.path());
  rig.host.resource_dir = [] { return std::optional<fs::path>(); };
  SpawnResult started = spawn_sidecar(rig.host);
  EXPECT_FALSE(started);
  EXPECT_EQ(started.error, "could not determine the application's resource directory");
  EXPECT_FALSE(fs::exists(record));
}

TEST(SidecarStart, PortGuardRunsBeforeEveryStart) {
  TempDir tmp;
  make_app_dir(tmp.path(), kIdleScript);
  const fs::path record = tmp.path() / "record";
  ScopedEnv rec("FAKE_BUN_RECORD", record.string());
  HostRig rig = make_rig(tmp.path());
  struct PortTaken {};
  // The exception stands for that exit: it leaves spawn_sidecar at the guard, and its local type
  // cannot be mistaken for another error.
  rig.host.ensure_port_free = [] { throw PortTaken{}; };  // the real guard exits the process
  EXPECT_THROW(spawn_sidecar(rig.host), PortTaken);
  // No log line and no record show that the guard comes before the first "Starting" line as well
  // as before the process.
  EXPECT_TRUE(rig.logs->lines().empty());
  EXPECT_FALSE(fs::exists(record));
}

TEST(SidecarStart, ExecutableDirIsTheRunningProgramsFolder) {
  auto dir = executable_dir();
  ASSERT_TRUE(dir);
  // Looks for this test's own binary, so the name here must follow the build target's.
  EXPECT_TRUE(fs::exists(*dir / "sidecar_spawn_test"));
}

}  // namespace
}  // namespace kova::sidecar
