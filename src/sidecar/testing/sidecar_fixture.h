// Sidecar test equipment: captured log lines and events, the fake bun's records, a clock the test drives.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/lib/testing/test_support.h"
#include "src/sidecar/sidecar_supervisor.h"

namespace kova::sidecar::testing {

using namespace kova::testing;

namespace fs = std::filesystem;

class LogCapture {
 public:
  void add(const std::string& line);
  std::vector<std::string> lines() const;
  bool wait_for_line(const std::string& line, int count = 1,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  int count(const std::string& line) const;

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<std::string> lines_;
};

class EmitCapture {
 public:
  void add(const std::string& event, const nlohmann::ordered_json& payload);
  std::vector<std::string> payloads() const;  // "event payload-as-compact-json"
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<std::string> items_;
};

// A clock that stands still until the test moves it; sleep_for moves it.
class FakeClock final : public Clock {
 public:
  time_point now() const override;
  void sleep_for(duration d) const override;
  void set(time_point t);
  void advance(duration d);

 private:
  mutable std::mutex m_;
  mutable time_point now_{std::chrono::hours(1000)};
};

fs::path fake_bun_path();
fs::path fake_sidecar_path();  // testing/fake-sidecar/index.js

// Builds <dir>/resources/{bun -> fake bun, sidecar/dist/index.js}.
// `script` is the sidecar script's text; empty: none is written.
void make_app_dir(const fs::path& dir, const std::string& script, bool with_bun = true);

// A temporary app folder (make_app_dir with `script`) whose fake bun records its runs in `record`
// and behaves as `mode` says (FAKE_BUN_MODE; none: node runs the script), for the object's life.
class FakeBunApp {
 public:
  FakeBunApp(const std::string& script, std::optional<std::string> mode);
  const fs::path& dir() const { return tmp_.path(); }

 private:
  TempDir tmp_;

 public:
  const fs::path record;

 private:
  ScopedEnv record_env_;
  ScopedEnv mode_env_;
};

// A node script that idles until killed.
extern const char* kIdleScript;
// A node script that listens on KOVA_WS_PORT (plain TCP) until killed.
extern const char* kListenScript;

// A supervisor host whose logs and events are captured; resource dir `dir`;
// short periods so real-process tests run quickly.
struct HostRig {
  SidecarHost host;
  std::shared_ptr<LogCapture> logs = std::make_shared<LogCapture>();
  std::shared_ptr<EmitCapture> emits = std::make_shared<EmitCapture>();
};
HostRig make_rig(const fs::path& dir, SidecarTimings timings = {});
SidecarTimings fast_timings();

// One run of the fake bun as its record shows it.
struct BunRun {
  pid_t pid = 0, ppid = 0, pgid = 0, sid = 0;
  std::string exe, cwd, stdin_link, stdin_ready;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::vector<pid_t> children, middles, grandchildren, daemons;
};
std::vector<BunRun> read_runs(const fs::path& record);

// Alive and not a zombie.
bool pid_alive(pid_t pid);
// True when 0.0.0.0:19720 can be bound (with SO_REUSEADDR, as the port guard).
bool sidecar_port_free();
// Waits for the direct child `pid` to exit without reaping it.
bool wait_exited_unreaped(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Lines that are not the start's own three lines.
std::vector<std::string> without_start_lines(const std::vector<std::string>& lines);

}  // namespace kova::sidecar::testing
