#include "src/sidecar/tree_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "src/sidecar/process_tree.h"
#include "src/sidecar/sidecar_supervisor.h"

extern char** environ;

namespace kova::sidecar {

namespace {

using Only = std::function<bool(const ProcEntry&)>;

// The tree's processes: the mark in their environment, or the limit mark when they cleared it.
std::vector<ProcEntry> marked(const std::string& entry, const Only& only) {
  const pid_t self = ::getpid();
  const std::uint64_t limit = sidecar_tree_limit(entry.substr(entry.find('=') + 1));
  std::vector<ProcEntry> out;
  for (const auto& e : read_process_table())
    if (e.pid != self && e.state != 'Z' && (!only || only(e)) && carries_tree_mark(e.pid, entry, limit))
      out.push_back(e);
  return out;
}

}  // namespace

namespace {

int stop_found(const std::function<std::vector<ProcEntry>()>& find, std::chrono::milliseconds grace) {
  std::vector<ProcEntry> signalled;
  auto known = [&](const ProcEntry& e) {
    for (const auto& s : signalled)
      if (s.pid == e.pid && s.start_time == e.start_time) return true;
    return false;
  };
  auto signal_new = [&](int sig) {
    auto found = find();
    for (const auto& e : found)
      if (sig == SIGKILL || !known(e)) {
        ::kill(e.pid, sig);
        if (!known(e)) signalled.push_back(e);
      }
    return !found.empty();
  };
  const auto poll = std::chrono::milliseconds(50);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (signal_new(SIGTERM)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // Whatever ignored SIGTERM (and holds the port) goes now; children started meanwhile too.
      for (int round = 0; round < 20 && signal_new(SIGKILL); ++round) std::this_thread::sleep_for(poll);
      break;
    }
    std::this_thread::sleep_for(poll);
  }
  // A killed process loses its environment, and so its mark, before it closes its files: until it
  // is a zombie (or gone) it may still hold the port.
  auto still_closing = [&] {
    for (const auto& e : read_process_table())
      if (e.state != 'Z' && known(e)) return true;
    return false;
  };
  for (int round = 0; round < 100 && still_closing(); ++round) std::this_thread::sleep_for(poll);
  return static_cast<int>(signalled.size());
}

}  // namespace

int stop_marked_processes(const std::string& entry, std::chrono::milliseconds grace, const Only& only) {
  return stop_found([&] { return marked(entry, only); }, grace);
}

int stop_trees_of_dead_shells(const Only& only) {
  std::vector<std::string> marks;
  const pid_t self = ::getpid();
  // Only a process in our network namespace can hold our port. Those in others (another
  // instance's sandbox, a test's namespace) are theirs to clean up, whoever can see them.
  const auto own_net = network_namespace(self);
  if (!own_net) return 0;
  const Only ours = [&](const ProcEntry& e) { return (!only || only(e)) && network_namespace(e.pid) == own_net; };
  for (const auto& e : read_process_table()) {
    if (e.pid == self || e.state == 'Z' || !ours(e)) continue;
    auto mark = environment_value(e.pid, kSidecarTreeVariable);
    if (!mark || *mark == sidecar_tree_mark()) continue;
    auto alive = tree_mark_owner_alive(*mark);
    if (!alive || *alive) continue;  // a running shell's tree, or a mark not of ours
    if (std::find(marks.begin(), marks.end(), *mark) == marks.end()) marks.push_back(*mark);
  }
  int stopped = 0;
  for (const auto& mark : marks)
    stopped += stop_marked_processes(std::string(kSidecarTreeVariable) + "=" + mark, std::chrono::seconds(2), ours);
  return stopped;
}

[[noreturn]] void run_sidecar_tree_watcher(const std::string& mark) {
  // While the shell lives, note its children outside its process group (the sidecar and the
  // orphans handed to it as subreaper, marked or not): once the shell is gone they are no
  // longer its children, and only this record finds those whose environment lost the mark.
  const pid_t shell = ::getppid();
  const pid_t shell_group = ::getpgid(shell);
  const pid_t shell_session = ::getsid(shell);
  const pid_t self = ::getpid();
  const std::string entry = std::string(kSidecarTreeVariable) + "=" + mark;
  const std::uint64_t limit = sidecar_tree_limit(mark);
  std::vector<ProcEntry> noted;
  auto note = [&] {
    auto table = read_process_table();
    for (const auto& e : table) {
      if (e.ppid != shell || e.pgrp == shell_group || e.pid == self || e.state == 'Z') continue;
      if (!carries_tree_mark(e.pid, entry, limit)) continue;  // the shell's other children stay
      bool known = false;
      for (const auto& n : noted) known = known || (n.pid == e.pid && n.start_time == e.start_time);
      if (!known) noted.push_back(e);
    }
    // One that ended still names its group and session while they have members.
    std::erase_if(noted, [&](const ProcEntry& n) {
      return !process_alive(n) && group_and_session_members(table, {n}, shell_group, shell_session).empty();
    });
  };
  char buf[256];
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r = ::poll(&p, 1, 200);
    if (r == 0) {
      note();
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  stop_found(
      [&] {
        auto table = read_process_table();
        std::vector<ProcEntry> found = marked(entry, {});
        std::vector<ProcEntry> roots;
        for (const auto& n : noted)
          if (process_alive(n)) roots.push_back(n);
        for (const auto& root : roots) {
          found.push_back(root);
          for (const auto& d : collect_process_tree(table, root.pid, 0)) found.push_back(d);
        }
        for (const auto& g : group_and_session_members(table, noted, shell_group, shell_session)) found.push_back(g);
        std::erase_if(found, [&](const ProcEntry& e) { return e.pid == self || e.state == 'Z'; });
        return found;
      },
      std::chrono::seconds(3));
  ::_exit(0);
}

Error start_sidecar_tree_watcher() {
  static bool started = false;
  if (started) return std::nullopt;
  started = true;
  char exe[4096];
  ssize_t len = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (len <= 0) return std::string("cannot find the executable: ") + std::strerror(errno);
  exe[len] = '\0';
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: a signal to the shell's group or terminal leaves it be.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  const std::string mark = sidecar_tree_mark();
  char* argv[] = {exe, const_cast<char*>(kTreeWatcherFlag), const_cast<char*>(mark.c_str()), nullptr};
  pid_t pid = 0;
  int err = posix_spawn(&pid, exe, &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (err != 0) {
    ::close(fds[1]);
    return std::string("cannot start the sidecar tree watcher: ") + std::strerror(err);
  }
  // fds[1] stays open, close-on-exec, for the life of the shell.
  return std::nullopt;
}

}  // namespace kova::sidecar
