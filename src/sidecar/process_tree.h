// Reading the process table from /proc, to find every process a sidecar
// started: children that left its process group (setsid, terminals) are
// still found through their parent links.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kova::sidecar {

struct ProcEntry {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgrp = 0;
  pid_t session = 0;
  char state = '?';
  std::uint64_t start_time = 0;  // clock ticks after boot; tells a reused pid apart
};

// Every process in /proc that could be read.
std::vector<ProcEntry> read_process_table();

// One process's entry, or none when it is gone.
bool read_proc_entry(pid_t pid, ProcEntry& out);

// Processes descending from `root` through parent links, plus the members of
// process group `group` (when non-zero) and their descendants. `root` itself
// is not included.
std::vector<ProcEntry> collect_process_tree(const std::vector<ProcEntry>& table, pid_t root, pid_t group);

// Whether the NUL-separated environment of `pid` holds `entry` ("NAME=value") exactly.
bool environment_has(pid_t pid, const std::string& entry);

// Makes this process the reaper of its orphaned descendants, so a process
// that double-forks away from the sidecar stays in our tree. False when the
// kernel refuses.
bool become_child_subreaper();

// The value of KOVA_SIDECAR_TREE that every sidecar of this process carries:
// "<pid>.<start time>.<random>", made once per process.
const std::string& sidecar_tree_mark();

// The tree's second mark, for processes that clear their environment (env -i,
// sudo, service helpers): a soft real-time CPU limit (RLIMIT_RTTIME, which
// only bounds real-time threads and is decades long here) derived from
// `mark`. Descendants inherit it across exec, setsid and a cleared
// environment.
std::uint64_t sidecar_tree_limit(const std::string& mark);

// Whether `pid` carries the tree mark `entry` ("NAME=value") in its
// environment or the limit mark `limit` (when non-zero).
bool carries_tree_mark(pid_t pid, const std::string& entry, std::uint64_t limit);

// Whether the shell that made `mark` still runs; none for a mark of another form.
std::optional<bool> tree_mark_owner_alive(const std::string& mark);

// The network namespace `pid` is in ("net:[<inode>]"), when it can be read.
std::optional<std::string> network_namespace(pid_t pid);

// The value of `name` in the environment of `pid`, when it is there and readable.
std::optional<std::string> environment_value(pid_t pid, const std::string& name);

// Orphans handed to us as subreaper that descend from one of our sidecars
// (they carry `variable`=`mark` in their environment, or the limit mark when
// they cleared it), and their descendants. Other children of ours (the
// webview's processes and their orphans, the tree watcher) are never among
// them.
std::vector<ProcEntry> adopted_sidecar_orphans(const std::vector<ProcEntry>& table, const std::string& variable,
                                               const std::string& mark);

// The processes of `table` in the process groups or sessions of `of`, leaving
// out `own_group` and `own_session` (the shell's, which the sidecar's session
// usually is) and this process.
std::vector<ProcEntry> group_and_session_members(const std::vector<ProcEntry>& table, const std::vector<ProcEntry>& of,
                                                 pid_t own_group, pid_t own_session);

// Reaps `entry` when it is a zombie child of ours (an adopted orphan that ended).
void reap_if_adopted_zombie(const ProcEntry& entry);

// True while the process of `entry` still runs: same pid and start time, and
// not a zombie.
bool process_alive(const ProcEntry& entry);

}  // namespace kova::sidecar
