// Time from a sidecar crash to the restarted sidecar accepting connections on
// 127.0.0.1:19720, against the watchdog period.
//
//   sidecar_restart_bench [--runs N] [--period-ms MS]
//
// Runs the fake bun with the test backend (testing/fake-sidecar/index.js) as the
// sidecar when it is there, else a plain TCP listener. Needs port 19720 free.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src/context/app_config.h"
#include "src/sidecar/sidecar_supervisor.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A true result means only that something completed a TCP handshake on the loopback port. Nothing
// is sent, and the descriptor is closed either way, so polling this in a loop does not pile up
// sockets.
bool accepting() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kova::context::kSidecarPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Tries a connect about every 2 ms, which bounds how finely a restart can be timed, and gives up
// with false once the limit has passed.
bool wait_accepting(std::chrono::seconds limit) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (accepting()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The child is read under its mutex, and 0 stands for no child at the moment. main compares the
// result with an earlier pid to tell a restarted sidecar from the killed one.
pid_t recorded_pid(kova::sidecar::SidecarState& s) {
  std::lock_guard lock(s.child_mutex);
  return s.child ? s.child->pid() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  long period_ms = 5000;
  // Options are read as name and value pairs, so a last name without a value is ignored, and so is
  // an unknown pair.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--period-ms")) period_ms = std::atol(argv[i + 1]);
  }
  // A foreign listener on the port would satisfy the later accepting() calls and spoil the
  // timings, so this comes before anything is created or started.
  if (accepting()) {
    std::fprintf(stderr, "port 19720 is in use; stop whatever listens there first\n");
    return 1;
  }

  char tmpl[] = "/tmp/kova-restart-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  const fs::path source = KOVA_SOURCE_DIR;
  fs::create_directories(dir / "resources" / "sidecar" / "dist");
  fs::create_symlink(source / "testing" / "fake-bun" / "bun", dir / "resources" / "bun");
  const fs::path backend = source / "testing" / "backend" / "index.js";
  // The test backend is used only when its script and the ws package are both there; otherwise a
  // one-line listener that just accepts takes its place.
  const bool real_backend = fs::exists(backend) && fs::exists(source / "testing" / "node_modules" / "ws");
  if (real_backend) {
    fs::create_symlink(backend, dir / "resources" / "sidecar" / "dist" / "index.js");
  } else {
    std::ofstream(dir / "resources" / "sidecar" / "dist" / "index.js")
        << "require('net').createServer(() => {}).listen(Number(process.env.KOVA_WS_PORT), '127.0.0.1');\n";
  }
  ::unsetenv("FAKE_BUN_MODE");
  ::unsetenv("FAKE_BUN_RECORD");

  kova::sidecar::SidecarHost host;
  host.resource_dir = [dir] { return std::optional<fs::path>(dir); };
  host.log = [](const std::string&) {};
  host.timings.watchdog_period = std::chrono::milliseconds(period_ms);
  host.timings.startup_window = std::chrono::milliseconds(period_ms);

  kova::sidecar::start_sidecar_at_setup(host);
  // The first start has to be accepting before a crash can be timed, and it is not part of the
  // figures.
  if (!wait_accepting(std::chrono::seconds(30))) {
    std::fprintf(stderr, "the sidecar never accepted connections\n");
    kova::sidecar::stop_sidecar(host);
    return 1;
  }
  std::printf("sidecar: %s, watchdog period %ld ms, %d crashes\n", real_backend ? "test backend" : "plain TCP listener",
              period_ms, runs);

  // The fixed seed gives the same series of delays on each run of the bench with the same period.
  std::mt19937 rng(42);
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    // Crash at a random moment of the watchdog's period.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<long>(0, period_ms)(rng)));
    // The pid is kept from before the kill so that the replacement can be recognised below. With
    // no child recorded the loop ends, and the runs so far still count.
    pid_t pid = recorded_pid(*host.state);
    if (pid <= 0) break;
    // The clock starts before the kill. The negative pid signals the whole process group, so the
    // sidecar has to lead its own group. The loop after it waits until the old listener is gone;
    // without it the next wait could succeed against the dying process.
    const auto t0 = Clock::now();
    ::kill(-pid, SIGKILL);
    while (accepting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The limit grows with the period, in whole seconds: 5000 ms gives 5 + 30 = 35 s.
    if (!wait_accepting(std::chrono::seconds(period_ms / 1000 + 30))) {
      std::fprintf(stderr, "run %d: no restart\n", r);
      break;
    }
    while (recorded_pid(*host.state) == pid) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The time is taken once the port accepts and the recorded pid has changed, so the next round
    // cannot pick up the dead child's pid.
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::printf("crash %2d: accepting again after %8.1f ms (%.2f periods)\n", r + 1, ms.back(),
                ms.back() / static_cast<double>(period_ms));
  }
  // The sidecar is stopped before its directory goes. remove_all deletes the symbolic links in it,
  // not the files in the source tree they point to.
  kova::sidecar::stop_sidecar(host);
  fs::remove_all(dir);
  if (ms.empty()) return 1;

  std::sort(ms.begin(), ms.end());
  // The list is not empty here, and it is sorted, so front and back are the extremes. For an even
  // count the median is the upper middle value: with 10 runs, ms[5], the sixth smallest.
  double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  std::printf("min %.1f ms, median %.1f ms, mean %.1f ms, max %.1f ms\n", ms.front(), ms[ms.size() / 2], mean,
              ms.back());
  std::printf("mean / period = %.2f (a crash waits half a period on average, then the start)\n",
              mean / static_cast<double>(period_ms));
  return 0;
}
