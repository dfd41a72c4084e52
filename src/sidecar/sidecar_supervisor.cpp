#include "src/sidecar/sidecar_supervisor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "src/context/app_config.h"
#include "src/lib/log_output.h"
#include "src/lib/safe_file.h"
#include "src/sidecar/process_tree.h"
#include "src/sidecar/sidecar_internal.h"
#include "src/sidecar/spawn.h"

extern char** environ;

namespace kova::sidecar {

namespace fs = std::filesystem;
using namespace detail;

namespace detail {

void log_line(const SidecarHost& host, const std::string& line) {
  if (host.log) {
    host.log(line);
    return;
  }
  // One write per line so lines from the main thread and the watchdog never
  // interleave.
  write_log_line(STDERR_FILENO, line);
}

const Clock& clock_of(const SidecarHost& host) {
  if (host.clock) return *host.clock;
  static const SteadyClock steady;
  return steady;
}

void emit_sidecar_error(const SidecarHost& host, const std::string& kind, bool fatal,
                        std::optional<std::int32_t> exit_code) {
  if (!host.emit) return;
  try {
    host.emit(kSidecarErrorEvent, sidecar_error_payload(kind, fatal, exit_code));
  } catch (...) {
    // Whether the emission succeeded is not looked at.
  }
}

bool store_started_child(const SidecarHost& host, std::unique_ptr<ChildProcess> child, StoreMode mode) {
  SidecarState& s = *host.state;
  std::lock_guard child_lock(s.child_mutex);
  // A stop that ran while we were starting found nothing to stop; this
  // process must not outlive it.
  if (s.shutting_down.load() || (mode == StoreMode::Normal && s.paused.load())) {
    log_line(host, "Stopping the sidecar that started during a stop");
    kill_process_tree(*child, host);
    return false;
  }
  s.child = std::move(child);
  std::lock_guard started_lock(s.started_at_mutex);
  s.started_at = clock_of(host).now();
  return true;
}

}  // namespace detail

namespace {

std::string os_error_text(int err) { return IoError::from_errno(err).message; }

bool path_exists(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// A bare program name searched on PATH; empty and relative entries are
// skipped so the current folder is never searched.
std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      std::string candidate = std::string(entry) + "/" + name;
      struct stat st;
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::string duration_text(Clock::duration d) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(d).count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

bool is_sidecar_variable(const char* kv) {
  for (const char* name : {"KOVA_WS_PORT=", "KOVA_UV_PATH=", "KOVA_RESOURCE_DIR=", "KOVA_SIDECAR_TREE="})
    if (std::strncmp(kv, name, std::strlen(name)) == 0) return true;
  return false;
}

}  // namespace

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.is_absolute()) return std::nullopt;
  return exe.parent_path();
}

SpawnResult spawn_sidecar(const SidecarHost& host) {
  if (host.ensure_port_free) host.ensure_port_free();

  auto dir = host.resource_dir ? host.resource_dir() : executable_dir();
  // Never fall back to the current folder: a program or script found there
  // would be whatever happens to lie where the shell was started.
  if (!dir) return SpawnResult::failure("could not determine the application's resource directory");

  const fs::path resources = *dir / "resources";
  const fs::path local_bun = resources / "bun";
  const bool bundled = path_exists(local_bun);
  const std::string program = bundled ? display_path(local_bun) : "bun";
  const fs::path script = resources / "sidecar" / "dist" / "index.js";
  const bool script_exists = path_exists(script);

  log_line(host, "Starting Bun sidecar: " + program + " run " + display_path(script) +
                     " (exists: " + (script_exists ? "true" : "false") + ")");
  log_line(host, "resource_dir: " + display_path(*dir));

  const fs::path local_uv = resources / "uv";
  const std::string uv = path_exists(local_uv) ? display_path(local_uv) : "uv";

  std::string exec_path = local_bun.string();
  if (!bundled) {
    auto found = find_on_path("bun");
    if (!found) return SpawnResult::failure(os_error_text(ENOENT));
    exec_path = *found;
  }

  std::vector<std::string> env_store;
  for (char** e = environ; e && *e; ++e)
    if (!is_sidecar_variable(*e)) env_store.emplace_back(*e);
  env_store.push_back("KOVA_WS_PORT=" + std::to_string(context::kSidecarPort));
  env_store.push_back("KOVA_UV_PATH=" + uv);
  env_store.push_back("KOVA_RESOURCE_DIR=" + display_path(resources));
  env_store.push_back(std::string(kSidecarTreeVariable) + "=" + sidecar_tree_mark());
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return SpawnResult::failure(os_error_text(errno));

  SpawnRequest request{exec_path,
                       {program, "run", script.string()},
                       std::move(env_store),
                       pipe_fds[0],
                       sidecar_tree_limit(sidecar_tree_mark())};
  auto spawned = spawn_tied_to_shell(request);
  ::close(pipe_fds[0]);
  if (!spawned) {
    ::close(pipe_fds[1]);
    return SpawnResult::failure(os_error_text(spawned.error));
  }
  const pid_t pid = *spawned.value;
  log_line(host, "Bun sidecar started with PID: " + std::to_string(pid));
  return SpawnResult::success(std::make_unique<ChildProcess>(pid, pipe_fds[1]));
}

namespace {

// Stops `child`'s tree (none: only the adopted orphans of earlier sidecars).
void stop_tree(ChildProcess* child, const SidecarHost& host) {
  const Clock& clock = clock_of(host);
  const pid_t pid = child ? child->pid() : -1;
  const bool running = child && !child->reaped();

  // Children that left the group (setsid, terminals) are found by their
  // parent links, so collect them before anyone dies and gets reparented.
  std::vector<ProcEntry> tracked;
  auto track_new = [&](const std::vector<ProcEntry>& found, int sig) {
    for (const auto& e : found) {
      bool known = e.pid == pid;
      for (const auto& t : tracked) known = known || (t.pid == e.pid && t.start_time == e.start_time);
      if (known) continue;
      tracked.push_back(e);
      if (sig) ::kill(e.pid, sig);
    }
  };
  // Daemons that double-forked away from a sidecar (this one or an earlier one)
  // were handed to us as their subreaper; they go with the tree.
  auto adopted = [](const std::vector<ProcEntry>& table) {
    return adopted_sidecar_orphans(table, kSidecarTreeVariable, sidecar_tree_mark());
  };
  // Whatever shares a process group or session with the tree (and not ours) goes with it too.
  const pid_t own_group = ::getpgrp();
  const pid_t own_session = ::getsid(0);
  auto grouped = [&](const std::vector<ProcEntry>& table) {
    std::vector<ProcEntry> of = tracked;
    if (running) {
      ProcEntry root;
      if (read_proc_entry(pid, root)) of.push_back(root);
    }
    return group_and_session_members(table, of, own_group, own_session);
  };
  {
    auto table = read_process_table();
    track_new(collect_process_tree(table, pid, running ? pid : 0), 0);
    track_new(adopted(table), 0);
    track_new(grouped(table), 0);
  }
  auto signal_all = [&](int sig) {
    if (child && !child->reaped()) {
      ::kill(-pid, sig);
      ::kill(pid, sig);
    }
    for (const auto& e : tracked)
      if (process_alive(e)) ::kill(e.pid, sig);
  };
  auto refresh = [&](int sig) {
    // Pick up processes started since the last look, and signal them too.
    // Only live members serve as parents, so a reused pid pulls in nothing.
    auto table = read_process_table();
    auto live = [&](const ProcEntry& t) {
      for (const auto& e : table)
        if (e.pid == t.pid) return e.start_time == t.start_time && e.state != 'Z';
      return false;
    };
    std::vector<pid_t> roots;
    if (child && !child->reaped()) roots.push_back(pid);
    for (const auto& t : tracked)
      if (live(t)) roots.push_back(t.pid);
    for (pid_t root : roots) track_new(collect_process_tree(table, root, 0), sig);
    track_new(adopted(table), sig);
    track_new(grouped(table), sig);
  };
  auto tree_gone = [&] {
    if (child && child->try_wait().state == ChildStatus::State::Running) return false;
    for (const auto& e : tracked) {
      // Members whose parents died were handed to us: their zombies are ours to reap.
      reap_if_adopted_zombie(e);
      if (process_alive(e)) return false;
    }
    return true;
  };

  signal_all(SIGTERM);
  const auto start = clock.now();
  while (true) {
    refresh(SIGTERM);
    if (tree_gone()) return;
    if (clock.now() - start >= host.timings.stop_grace) break;
    clock.sleep_for(host.timings.stop_poll);
  }

  log_line(host, "Sidecar did not exit within " + duration_text(host.timings.stop_grace) + ", sending SIGKILL");
  refresh(SIGKILL);
  signal_all(SIGKILL);
  if (child) {
    child->kill();
    child->wait();
  }
  // SIGKILL cannot be refused, but the exit takes a moment; wait briefly so
  // the port and files of the old tree are released when the stop returns.
  const auto killed = clock.now();
  while (!tree_gone() && clock.now() - killed < std::chrono::seconds(1)) clock.sleep_for(host.timings.stop_poll);
}

}  // namespace

void kill_process_tree(ChildProcess& child, const SidecarHost& host) { stop_tree(&child, host); }

namespace {

void stop_recorded_child(const SidecarHost& host) {
  SidecarState& s = *host.state;
  std::lock_guard lock(s.child_mutex);
  stop_tree(s.child.get(), host);
  s.child.reset();
}

}  // namespace

void stop_sidecar(const SidecarHost& host) {
  host.state->shutting_down.store(true);
  host.state->paused.store(false);
  stop_recorded_child(host);
}

bool stop_sidecar_at_fatal_end(const SidecarHost& host, Clock::duration wait) {
  SidecarState& s = *host.state;
  s.shutting_down.store(true);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // The failing thread may hold the record; never wait on it for good.
  while (!s.child_mutex.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(s.child_mutex, std::adopt_lock);
  stop_tree(s.child.get(), host);
  s.child.reset();
  return true;
}

void stop_sidecar_for_update(const SidecarHost& host) {
  host.state->paused.store(true);
  stop_recorded_child(host);
}

Error restart_sidecar(const SidecarHost& host) {
  SidecarState& s = *host.state;
  if (s.shutting_down.load()) return std::string(kShuttingDownError);
  {
    std::lock_guard lock(s.startup_failures_mutex);
    s.startup_failures = 0;
  }
  {
    std::lock_guard lock(s.started_at_mutex);
    s.started_at.reset();
  }
  bool needs_start;
  {
    std::lock_guard lock(s.child_mutex);
    needs_start = s.child == nullptr;
  }
  if (needs_start) {
    auto started = spawn_sidecar(host);
    if (!started) {
      s.paused.store(false);
      start_sidecar_watchdog(host);
      return started.error;
    }
    if (!store_started_child(host, std::move(*started.value), StoreMode::LeavingPause))
      return std::string(kShuttingDownError);
  }
  s.paused.store(false);
  start_sidecar_watchdog(host);
  return std::nullopt;
}

void start_sidecar_watchdog(const SidecarHost& host) {
  SidecarState& s = *host.state;
  if (s.watchdog_running.exchange(true)) return;
  try {
    std::function<void()> body = [copy = host] { sidecar_watchdog(copy); };
    if (host.start_thread)
      host.start_thread(std::move(body));
    else
      std::thread(std::move(body)).detach();
  } catch (const std::exception& e) {
    // No thread exists, so a later call must be able to try again.
    s.watchdog_running.store(false);
    log_line(host, std::string("failed to spawn thread: ") + e.what());
  }
}

void start_sidecar_at_setup(const SidecarHost& host) {
  auto started = spawn_sidecar(host);
  if (started) {
    store_started_child(host, std::move(*started.value), StoreMode::Normal);
  } else {
    log_line(host, "Failed to start sidecar: " + started.error);
    emit_sidecar_error(host, "spawn_failed", true, std::nullopt);
  }
  start_sidecar_watchdog(host);
}

}  // namespace kova::sidecar
