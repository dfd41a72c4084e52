// Starting the sidecar's process so that it cannot outlive the shell.
//
// The kernel signals the child when the thread that forked it ends
// (PR_SET_PDEATHSIG), not the process; so every start runs on one spawning
// thread that lives as long as the shell, whichever thread asks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/lib/result.h"

namespace kova::sidecar {

struct SpawnRequest {
  std::string path;               // the program, absolute
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> envp;  // NAME=value
  int stdin_fd = -1;              // becomes the child's stdin
  // When non-zero: the soft real-time limit the child starts with (see sidecar_tree_limit).
  std::uint64_t rttime_mark = 0;
};

// Forks and execs `request` in a process group of its own, with default
// signal dispositions and an empty signal mask, every descriptor above 2
// closed, and SIGTERM from the kernel when the shell ends. An exec failure is
// the errno of the exec; the pid otherwise.
Result<pid_t, int> spawn_tied_to_shell(const SpawnRequest& request);

// True when the process `pid` that started at `start_time` was started by
// spawn_tied_to_shell (not handed to us as an orphan).
bool started_by_spawner(pid_t pid, std::uint64_t start_time);

struct ProcEntry;
// Reaps `entry` when it is still that zombie child of ours and was not started
// by spawn_tied_to_shell (whose exit its owner waits for). True when reaped.
bool reap_zombie_not_started_here(const ProcEntry& entry);

}  // namespace kova::sidecar
