/*
 * Finds the processes of a sidecar's tree through /proc and tells whether a recorded process still
 * runs. read_process_table takes a snapshot that the collecting functions walk, while functions
 * given a pid read /proc afresh and may see a newer state. Since pids are reused, a process is
 * identified by its pid together with its start time. Orphans that were reparented to this process
 * are recognised by a mark in their environment or by a resource limit derived from that mark.
 */
#include "src/sidecar/process_tree.h"

#include "src/sidecar/spawn.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kova::sidecar {

namespace {

bool parse_stat(pid_t pid, const std::string& text, ProcEntry& out) {
  // "pid (comm) state ppid pgrp session tty_nr tpgid flags minflt cminflt
  // majflt cmajflt utime stime cutime cstime priority nice num_threads
  // itrealvalue starttime ..."; comm may hold spaces and parentheses.
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  const char* p = text.c_str() + close + 2;
  out.pid = pid;
  out.state = *p++;
  char* end = nullptr;
  std::uint64_t fields[19] = {};  // fields 4..22
  for (int i = 0; i < 19; ++i) {
    // tpgid is -1 without a controlling terminal; strtoull accepts the sign and wraps, so parsing
    // carries on to the later fields.
    fields[i] = std::strtoull(p, &end, 10);
    if (end == p) return false;
    p = end;
  }
  out.ppid = static_cast<pid_t>(fields[0]);
  out.pgrp = static_cast<pid_t>(fields[1]);
  out.session = static_cast<pid_t>(fields[2]);
  // Index i holds stat field i + 4, so 18 is field 22, the start time.
  out.start_time = fields[18];
  return true;
}

// Makes a single read of at most 1023 bytes, so it suits only files whose needed part comes early.
bool read_small_file(const char* path, std::string& out) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  out.assign(buf, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

// Compares whole NUL-separated entries, so "A=1" does not match "A=12". An environment that cannot
// be opened counts as not having the entry.
bool environment_has(pid_t pid, const std::string& entry) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/environ", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buf[16384];
  constexpr std::size_t kCap = 4u << 20;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kCap) break;
  }
  ::close(fd);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\0', pos);
    if (end == std::string::npos) end = text.size();
    if (text.compare(pos, end - pos, entry) == 0) return true;
    pos = end + 1;
  }
  return false;
}

// Orphaned descendants are then reparented to this process instead of init, which is why
// adopted_sidecar_orphans looks for them among its direct children.
bool become_child_subreaper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

const std::string& sidecar_tree_mark() {
  // "<shell pid>.<its start time>.<random>": a later start can tell the tree of a shell that is
  // gone from one whose shell still runs.
  static const std::string mark = [] {
    std::random_device rd;
    ProcEntry self;
    read_proc_entry(::getpid(), self);
    char out[80];
    std::snprintf(out, sizeof out, "%d.%llu.%08x%08x", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(self.start_time), rd(), rd());
    return std::string(out);
  }();
  return mark;
}

// For "812.5000.ab" this asks whether pid 812 still runs with start time 5000; a later process
// that reused 812 gives false. A mark without that shape gives nullopt, which is not the same
// answer as a dead owner.
std::optional<bool> tree_mark_owner_alive(const std::string& mark) {
  char* end = nullptr;
  long pid = std::strtol(mark.c_str(), &end, 10);
  if (pid <= 0 || *end != '.') return std::nullopt;
  unsigned long long start = std::strtoull(end + 1, &end, 10);
  if (*end != '.') return std::nullopt;
  ProcEntry owner;
  owner.pid = static_cast<pid_t>(pid);
  owner.start_time = start;
  return process_alive(owner);
}

std::optional<std::string> network_namespace(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/ns/net", static_cast<int>(pid));
  char buf[128];
  ssize_t n = ::readlink(path, buf, sizeof buf);
  // readlink cuts a long target short without an error, so a completely filled buffer is treated
  // as a failure.
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<std::string> environment_value(pid_t pid, const std::string& name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/environ", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > (4u << 20)) break;
  }
  ::close(fd);
  // The "=" keeps the name "A" from matching "AB=1". An entry "A=" gives an empty string, while a
  // missing one gives nullopt.
  const std::string prefix = name + "=";
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\0', pos);
    if (end == std::string::npos) end = text.size();
    if (text.compare(pos, prefix.size(), prefix) == 0)
      return text.substr(pos + prefix.size(), end - pos - prefix.size());
    pos = end + 1;
  }
  return std::nullopt;
}

std::uint64_t sidecar_tree_limit(const std::string& mark) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : mark) h = (h ^ c) * 1099511628211ull;
  // Keeps 40 bits of the hash and sets bit 50, so the result is never 0, the value that turns off
  // the limit check in carries_tree_mark.
  return (1ull << 50) | (h & ((1ull << 40) - 1));
}

// The limit is the second chance for a process whose environment lacks the entry: resource limits
// pass through fork and exec even when the environment is replaced.
bool carries_tree_mark(pid_t pid, const std::string& entry, std::uint64_t limit) {
  if (environment_has(pid, entry)) return true;
  if (!limit) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/limits", static_cast<int>(pid));
  // The line sits near the end of a table longer than read_small_file takes.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > (64u << 10)) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  static constexpr std::string_view kLine = "Max realtime timeout";
  auto at = text.find(kLine);
  if (at == std::string::npos) return false;
  const char* p = text.c_str() + at + kLine.size();
  while (*p == ' ') ++p;
  char* end = nullptr;
  unsigned long long soft = std::strtoull(p, &end, 10);
  // A limit shown as "unlimited" has no digits, leaves end at p and so never matches.
  return end != p && soft == limit;
}

std::vector<ProcEntry> adopted_sidecar_orphans(const std::vector<ProcEntry>& table, const std::string& variable,
                                               const std::string& mark) {
  const pid_t self = ::getpid();
  const std::string entry = variable + "=" + mark;
  std::vector<ProcEntry> out;
  for (const auto& e : table) {
    if (e.ppid != self || e.state == 'Z' || started_by_spawner(e.pid, e.start_time)) continue;
    if (!carries_tree_mark(e.pid, entry, sidecar_tree_limit(mark))) continue;
    out.push_back(e);
    // Descendants are added without checking their own mark; group 0 keeps the walk to parent
    // links alone.
    for (const auto& d : collect_process_tree(table, e.pid, 0)) out.push_back(d);
  }
  return out;
}

// Widens a set of processes to those sharing a group or session with it, which parent links alone
// may miss. The caller's own group and session are left out, or unrelated processes around the
// shell would be returned too.
std::vector<ProcEntry> group_and_session_members(const std::vector<ProcEntry>& table, const std::vector<ProcEntry>& of,
                                                 pid_t own_group, pid_t own_session) {
  std::unordered_set<pid_t> groups, sessions;
  for (const auto& e : of) {
    if (e.pgrp > 1 && e.pgrp != own_group) groups.insert(e.pgrp);
    if (e.session > 1 && e.session != own_session) sessions.insert(e.session);
  }
  std::vector<ProcEntry> out;
  const pid_t self = ::getpid();
  for (const auto& e : table)
    if (e.pid != self && e.state != 'Z' && (groups.count(e.pgrp) || sessions.count(e.session))) out.push_back(e);
  return out;
}

void reap_if_adopted_zombie(const ProcEntry& entry) {
  ProcEntry now;
  // The entry may come from an old snapshot, so the state is read again before anything is reaped.
  if (!read_proc_entry(entry.pid, now)) return;
  // Only the very process we tracked: a reused pid may be another child of ours.
  if (now.state != 'Z' || now.start_time != entry.start_time || now.ppid != ::getpid()) return;
  int status = 0;
  // With WNOHANG this cannot block if another thread reaps the zombie first; waitpid then fails
  // with ECHILD and the loop ends.
  while (::waitpid(entry.pid, &status, WNOHANG) < 0 && errno == EINTR) {
  }
}

// When this returns false, out may be partly filled, since parse_stat sets pid and state before it
// reads the numbers.
bool read_proc_entry(pid_t pid, ProcEntry& out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::string text;
  return read_small_file(path, text) && parse_stat(pid, text, out);
}

std::vector<ProcEntry> read_process_table() {
  std::vector<ProcEntry> table;
  DIR* dir = ::opendir("/proc");
  if (!dir) return table;
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    ProcEntry entry;
    // A process that ended after readdir listed it is simply left out, so the table is not a
    // picture of one instant.
    if (read_proc_entry(static_cast<pid_t>(pid), entry)) table.push_back(entry);
  }
  ::closedir(dir);
  return table;
}

// Returns the descendants of root, never root itself, plus the members of group and their
// descendants when group is above 0. With root 10, a child 11 in its own group and a process 12
// with parent 1 and group 10, group 10 yields 12 and 11, while group 0 yields only 11.
std::vector<ProcEntry> collect_process_tree(const std::vector<ProcEntry>& table, pid_t root, pid_t group) {
  std::unordered_map<pid_t, std::vector<const ProcEntry*>> children;
  for (const auto& e : table) children[e.ppid].push_back(&e);

  std::vector<ProcEntry> out;
  // Besides preventing duplicates, this set ends the walk if entries read at different moments
  // form a loop of parents.
  std::unordered_set<pid_t> seen{root};
  std::vector<pid_t> queue{root};
  if (group > 0) {
    for (const auto& e : table)
      if (e.pgrp == group && seen.insert(e.pid).second) {
        out.push_back(e);
        queue.push_back(e.pid);
      }
  }
  while (!queue.empty()) {
    pid_t p = queue.back();
    queue.pop_back();
    auto it = children.find(p);
    if (it == children.end()) continue;
    for (const ProcEntry* c : it->second)
      if (seen.insert(c->pid).second) {
        out.push_back(*c);
        queue.push_back(c->pid);
      }
  }
  return out;
}

// A zombie counts as not alive although its pid is still taken, and so does a process whose stat
// cannot be read.
bool process_alive(const ProcEntry& entry) {
  ProcEntry now;
  if (!read_proc_entry(entry.pid, now)) return false;
  return now.start_time == entry.start_time && now.state != 'Z' && now.state != 'X';
}

}  // namespace kova::sidecar
