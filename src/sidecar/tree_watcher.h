// Nothing the sidecar started may outlive the shell, whatever ends it (a crash,
// SIGKILL, the OOM killer). Only the sidecar itself hears of its parent's death
// from the kernel, so a small watcher process, started from the shell's own
// executable in a session of its own, holds the read end of a pipe whose write
// end only the shell has. When the shell is gone the pipe ends, and the watcher
// stops every process that carries this shell's tree mark: SIGTERM, a grace,
// then SIGKILL.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "src/lib/result.h"
#include "src/sidecar/process_tree.h"

namespace kova::sidecar {

// The executable's first argument that makes it the watcher.
inline constexpr const char* kTreeWatcherFlag = "--watch-sidecar-tree";

// Starts the watcher for this shell's tree mark; the error text otherwise.
// Once per process.
Error start_sidecar_tree_watcher();

// Stops every process whose environment holds `entry` ("NAME=value"), this
// one excepted (and those `only` refuses, when given): SIGTERM, up to `grace`
// for them to go (looking again for new ones meanwhile), then SIGKILL. Returns
// how many were signalled.
int stop_marked_processes(const std::string& entry, std::chrono::milliseconds grace,
                          const std::function<bool(const ProcEntry&)>& only = {});

// What shells that are gone left (their watcher gone too): stops the processes
// in this one's network namespace whose tree mark names a shell that no longer
// runs (among those `only` takes, when given). Returns how many.
int stop_trees_of_dead_shells(const std::function<bool(const ProcEntry&)>& only = {});

// The watcher's whole life: waits for the end of stdin, then stops the tree
// marked `mark`, then exits.
[[noreturn]] void run_sidecar_tree_watcher(const std::string& mark);

}  // namespace kova::sidecar
