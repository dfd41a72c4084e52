#include "src/sidecar/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kova {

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
    fields[i] = std::strtoull(p, &end, 10);
    if (end == p) return false;
    p = end;
  }
  out.ppid = static_cast<pid_t>(fields[0]);
  out.pgrp = static_cast<pid_t>(fields[1]);
  out.session = static_cast<pid_t>(fields[2]);
  out.start_time = fields[18];
  return true;
}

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
    if (read_proc_entry(static_cast<pid_t>(pid), entry)) table.push_back(entry);
  }
  ::closedir(dir);
  return table;
}

std::vector<ProcEntry> collect_process_tree(const std::vector<ProcEntry>& table, pid_t root, pid_t group) {
  std::unordered_map<pid_t, std::vector<const ProcEntry*>> children;
  for (const auto& e : table) children[e.ppid].push_back(&e);

  std::vector<ProcEntry> out;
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

bool process_alive(const ProcEntry& entry) {
  ProcEntry now;
  if (!read_proc_entry(entry.pid, now)) return false;
  return now.start_time == entry.start_time && now.state != 'Z' && now.state != 'X';
}

}  // namespace kova
