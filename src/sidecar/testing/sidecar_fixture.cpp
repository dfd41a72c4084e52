/*
 * Lets tests run a supervisor host against real processes and then check what happened. A test
 * builds an app folder around the fake bun, gets from make_rig a host whose log and emit callbacks
 * feed the captures, and afterwards waits on those captures or parses the record the fake bun
 * wrote. The captures and the clock each guard their state with their own mutex, so threads of the
 * host can write while the test reads. A global gtest environment registered here searches /proc
 * after the last test, and kills and reports leftover processes.
 */
#include "src/sidecar/testing/sidecar_fixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <signal.h>

#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "src/context/app_config.h"
#include "src/sidecar/process_tree.h"

namespace kova::sidecar::testing {

namespace {

// Live processes (ours or orphans anywhere) whose environment carries this
// process's sidecar mark: every sidecar started here and all it started.
std::vector<ProcEntry> marked_processes() {
  const std::string entry = std::string(kSidecarTreeVariable) + "=" + sidecar_tree_mark();
  std::vector<ProcEntry> out;
  for (const auto& e : read_process_table()) {
    if (e.pid == ::getpid() || e.state == 'Z' || e.state == 'X') continue;
    const std::string env = read_file("/proc/" + std::to_string(e.pid) + "/environ");
    std::size_t at = 0;
    while (at < env.size()) {
      // Entries are separated by NUL; a last one without its NUL ends at the file's size. For
      // "A=1\0B=2\0" the entries start at 0 and 4, and at = 8 ends the loop. Comparing the whole
      // entry keeps a longer value with the same beginning from matching.
      const std::size_t end = std::min(env.find('\0', at), env.size());
      if (env.compare(at, end - at, entry) == 0) {
        out.push_back(e);
        break;
      }
      at = end + 1;
    }
  }
  return out;
}

// A process a test leaves behind keeps ctest's output pipe open, so ctest
// waits for its timeout although the test passed: fail the test program
// instead, naming the processes, and end them.
class NoProcessLeftBehind final : public ::testing::Environment {
 public:
  void SetUp() override { (void)sidecar_tree_mark(); }  // made before any fork, so forks share it
  void TearDown() override {
    std::vector<ProcEntry> left = marked_processes();
    if (left.empty()) return;
    std::string names;
    for (const auto& e : left) {
      std::string cmd = read_file("/proc/" + std::to_string(e.pid) + "/cmdline");
      std::replace(cmd.begin(), cmd.end(), '\0', ' ');
      names += "\n  " + std::to_string(e.pid) + ": " + cmd;
      ::kill(e.pid, SIGKILL);
    }
    // A non-fatal failure: it marks the run as failed but lets the teardown go on to the wait
    // below.
    ADD_FAILURE() << "processes started by the tests are still running:" << names;
    wait_until([&] {
      for (const auto& e : left) {
        reap_if_adopted_zombie(e);
        if (process_alive(e)) return false;
      }
      return true;
    });
  }
};

// Registered during static initialization, because gtest must know the environment before
// RUN_ALL_TESTS. gtest owns the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kNoProcessLeftBehind =
    ::testing::AddGlobalTestEnvironment(new NoProcessLeftBehind);

}  // namespace

void LogCapture::add(const std::string& line) {
  {
    std::lock_guard l(m_);
    lines_.push_back(line);
  }
  // Notified after the lock is released, so a woken waiter need not block on m_ at once.
  cv_.notify_all();
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard l(m_);
  return lines_;
}

int LogCapture::count(const std::string& line) const {
  std::lock_guard l(m_);
  int n = 0;
  for (const auto& x : lines_) n += x == line;
  return n;
}

bool LogCapture::wait_for_line(const std::string& line, int count, std::chrono::milliseconds limit) const {
  std::unique_lock l(m_);
  // Counts here instead of calling count(), which would lock m_ a second time. Lines added before
  // the call count too, so a line already there returns at once.
  return cv_.wait_for(l, limit, [&] {
    int n = 0;
    for (const auto& x : lines_) n += x == line;
    return n >= count;
  });
}

void EmitCapture::add(const std::string& event, const nlohmann::ordered_json& payload) {
  {
    std::lock_guard l(m_);
    // dump() without an indent gives compact JSON, and ordered_json keeps keys in insertion order,
    // so a test can compare whole strings.
    items_.push_back(event + " " + payload.dump());
  }
  cv_.notify_all();
}

std::vector<std::string> EmitCapture::payloads() const {
  std::lock_guard l(m_);
  return items_;
}

bool EmitCapture::wait_for(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock l(m_);
  // n is the total since the capture was made, not the number of new events: with one stored, n =
  // 2 waits for one more.
  return cv_.wait_for(l, limit, [&] { return items_.size() >= n; });
}

Clock::time_point FakeClock::now() const {
  std::lock_guard l(m_);
  return now_;
}

// Returns without blocking; only the clock's time moves. It is const in the Clock interface, hence
// the mutable now_.
void FakeClock::sleep_for(duration d) const {
  std::lock_guard l(m_);
  now_ += d;
}

void FakeClock::set(time_point t) {
  std::lock_guard l(m_);
  now_ = t;
}

void FakeClock::advance(duration d) {
  std::lock_guard l(m_);
  now_ += d;
}

fs::path fake_bun_path() { return fs::path(KOVA_SOURCE_DIR) / "testing" / "fake-bun" / "bun"; }
fs::path fake_sidecar_path() { return fs::path(KOVA_SOURCE_DIR) / "testing" / "fake-sidecar" / "index.js"; }

// The pending timer keeps node's event loop alive. 1 << 30 ms is about 12 days and still fits
// node's 32-bit timer limit; a delay above that would be cut to 1 ms.
const char* kIdleScript = "setInterval(() => {}, 1 << 30);\n";
// The empty error handler matters: a socket error without a listener would throw and end node.
const char* kListenScript =
    "const net = require('net');\n"
    "const server = net.createServer((s) => s.on('error', () => {}));\n"
    "server.listen(Number(process.env.KOVA_WS_PORT), '127.0.0.1');\n";

void make_app_dir(const fs::path& dir, const std::string& script, bool with_bun) {
  fs::create_directories(dir / "resources" / "sidecar" / "dist");
  // Needs the directories made above, and throws if the link already exists, so a folder can get
  // its bun only once.
  if (with_bun) fs::create_symlink(fake_bun_path(), dir / "resources" / "bun");
  if (!script.empty()) write_file(dir / "resources" / "sidecar" / "dist" / "index.js", script);
}

FakeBunApp::FakeBunApp(const std::string& script, std::optional<std::string> mode)
    : record(tmp_.path() / "record"),
      record_env_("FAKE_BUN_RECORD", record.string()),
      mode_env_("FAKE_BUN_MODE", std::move(mode)) {
  make_app_dir(tmp_.path(), script);
}

SidecarTimings fast_timings() {
  SidecarTimings t;
  t.watchdog_period = std::chrono::milliseconds(200);
  t.startup_window = std::chrono::milliseconds(200);
  t.stop_grace = std::chrono::seconds(2);
  t.stop_poll = std::chrono::milliseconds(20);
  return t;
}

HostRig make_rig(const fs::path& dir, SidecarTimings timings) {
  HostRig rig;
  rig.host.resource_dir = [dir] { return std::optional<fs::path>(dir); };
  // The callbacks hold their own shared_ptr copies, so the captures stay valid for as long as the
  // host does, even after the rig is gone.
  auto logs = rig.logs;
  auto emits = rig.emits;
  rig.host.log = [logs](const std::string& line) { logs->add(line); };
  rig.host.emit = [emits](const std::string& event, const nlohmann::ordered_json& payload) {
    emits->add(event, payload);
  };
  rig.host.ensure_port_free = [] {};
  rig.host.timings = timings;
  return rig;
}

// Lines are "key rest". "begin 41", "ppid 40", "end" give one run with pid 41; a later "child 41
// 42" adds 42 to its children. Such lines find their run by owner pid, not through cur, so they
// may come after "end" or inside another block; an unknown owner is ignored.
std::vector<BunRun> read_runs(const fs::path& record) {
  std::vector<BunRun> runs;
  std::vector<pid_t> complete;  // a block still being written is not a run yet
  std::istringstream in(read_file(record));
  std::string line;
  BunRun* cur = nullptr;
  auto find = [&](pid_t pid) -> BunRun* {
    for (auto& r : runs)
      if (r.pid == pid) return &r;
    return nullptr;
  };
  while (std::getline(in, line)) {
    auto sp = line.find(' ');
    std::string key = line.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (key == "begin") {
      runs.emplace_back();
      // emplace_back may move the vector's elements, so cur is taken anew for each block.
      cur = &runs.back();
      cur->pid = std::stoi(rest);
    } else if (key == "end") {
      if (cur) complete.push_back(cur->pid);
      cur = nullptr;
    } else if (key == "child" || key == "middle" || key == "grandchild" || key == "daemon") {
      std::istringstream ss(rest);
      int owner = 0, pid = 0;
      ss >> owner >> pid;
      if (BunRun* r = find(owner)) {
        (key == "child"        ? r->children
         : key == "middle"     ? r->middles
         : key == "grandchild" ? r->grandchildren
                               : r->daemons)
            .push_back(pid);
      }
    } else if (cur) {
      if (key == "exe")
        cur->exe = rest;
      else if (key == "arg")
        cur->args.push_back(rest);
      else if (key == "cwd")
        cur->cwd = rest;
      else if (key == "ppid")
        cur->ppid = std::stoi(rest);
      else if (key == "pgid")
        cur->pgid = std::stoi(rest);
      else if (key == "sid")
        cur->sid = std::stoi(rest);
      else if (key == "stdin")
        cur->stdin_link = rest;
      else if (key == "stdin_ready")
        cur->stdin_ready = rest;
      else if (key == "env") {
        auto eq = rest.find('=');
        // Splits at the first '=', so "A=b=c" keeps the value "b=c".
        cur->env[rest.substr(0, eq)] = eq == std::string::npos ? "" : rest.substr(eq + 1);
      }
    }
  }
  std::erase_if(runs,
                [&](const BunRun& r) { return std::find(complete.begin(), complete.end(), r.pid) == complete.end(); });
  return runs;
}

bool pid_alive(pid_t pid) {
  ProcEntry e;
  return read_proc_entry(pid, e) && e.state != 'Z' && e.state != 'X';
}

bool sidecar_port_free() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(context::kSidecarPort);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  // A listener on any local IPv4 address blocks the wildcard bind, while SO_REUSEADDR lets it pass
  // connections in TIME_WAIT. The answer holds only for this moment, as the socket is closed
  // again.
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

bool wait_exited_unreaped(pid_t pid, std::chrono::milliseconds limit) {
  return wait_until(
      [&] {
        siginfo_t info{};
        // WNOWAIT leaves the zombie for its owner to collect. With WNOHANG, waitid also returns 0
        // while the child still runs, so only si_pid, zeroed beforehand, tells the two apart.
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
      },
      limit);
}

std::vector<std::string> without_start_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind("Starting Bun sidecar: ", 0) != 0 && l.rfind("resource_dir: ", 0) != 0 &&
        l.rfind("Bun sidecar started with PID: ", 0) != 0)
      out.push_back(l);
  return out;
}

}  // namespace kova::sidecar::testing
