// Supervision of the sidecar (the local backend process): start, stop of the
// whole process tree, restart after an update, and the watchdog that
// restarts it when it dies and reports start-up failures as `sidecar:error`.
//
// No GTK here: the shell passes an emitter that marshals to the main thread
// and its port guard.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "src/lib/result.h"

#include "src/sidecar/child_process.h"
#include "src/sidecar/clock.h"
#include "src/sidecar/sidecar_state.h"

namespace kova::sidecar {

inline constexpr const char* kSidecarErrorEvent = "sidecar:error";
// Set in every sidecar's environment; tells its orphans from the webview's processes.
inline constexpr const char* kSidecarTreeVariable = "KOVA_SIDECAR_TREE";

struct SidecarTimings {
  Clock::duration watchdog_period = std::chrono::seconds(5);
  Clock::duration startup_window = std::chrono::seconds(5);
  Clock::duration stop_grace = std::chrono::seconds(5);
  Clock::duration stop_poll = std::chrono::milliseconds(50);
};

// What the supervisor needs of the application. Copies share the state; the
// watchdog thread keeps its own copy.
struct SidecarHost {
  std::shared_ptr<SidecarState> state = std::make_shared<SidecarState>();
  // Emits an event to the pages; called from the main thread and from the
  // watchdog thread. Failures (exceptions) are ignored.
  std::function<void(const std::string& event, const nlohmann::ordered_json& payload)> emit;
  // The shell's port guard; it does not return when the port is taken.
  std::function<void()> ensure_port_free;
  // Directory holding `resources/`; defaults to the executable's directory.
  std::function<std::optional<std::filesystem::path>()> resource_dir;
  std::shared_ptr<const Clock> clock;  // defaults to the steady clock
  // One log line without its line feed; defaults to standard error.
  std::function<void(const std::string& line)> log;
  // Starts `body` on a new detached thread; may throw std::system_error.
  std::function<void(std::function<void()> body)> start_thread;
  SidecarTimings timings;
};

// Directory of the running executable (/proc/self/exe); none when unknown.
std::optional<std::filesystem::path> executable_dir();

// The started child, or the error text.
using SpawnResult = Result<std::unique_ptr<ChildProcess>>;

// Port guard, then starts `bun run <dir>/resources/sidecar/dist/index.js` in
// its own process group; it gets SIGTERM when the shell dies. An exec failure
// is a spawn error. Records nothing.
SpawnResult spawn_sidecar(const SidecarHost& host);

// SIGTERM to the child's group, every descendant found in /proc and the
// sidecars' orphans adopted by this process (when it is a subreaper); SIGKILL
// to all of them after the grace period. Returns when the tree is gone.
void kill_process_tree(ChildProcess& child, const SidecarHost& host);

// At application end: sets shutting_down (for good), clears paused, stops the
// recorded tree. Safe to call repeatedly.
void stop_sidecar(const SidecarHost& host);

// On the fatal path: as stop_sidecar, but gives up after `wait` when the
// record stays locked (the failing thread may hold it); false then, and the
// parent-death signal ends the sidecar when the process exits.
bool stop_sidecar_at_fatal_end(const SidecarHost& host, Clock::duration wait);

// Before an update install: sets paused, stops the recorded tree.
void stop_sidecar_for_update(const SidecarHost& host);

// After a failed update install. Starts a sidecar when none is recorded,
// clears paused and makes sure a watchdog runs. Returns an error text, or
// "sidecar is shutting down" (starting nothing) once stop_sidecar has run.
Error restart_sidecar(const SidecarHost& host);

// Starts the watchdog thread unless one exists.
void start_sidecar_watchdog(const SidecarHost& host);

// The setup step's start: spawn and record, or log "Failed to start sidecar:
// {error}" and emit spawn_failed; then start the watchdog either way.
void start_sidecar_at_setup(const SidecarHost& host);

// --- watchdog ---------------------------------------------------------------

struct StartupFailureKind {
  const char* kind;
  bool fatal;
};

// 127 (the dynamic loader could not load a library) -> "dll_missing",
// 132 (SIGILL) -> "cpu_unsupported", anything else -> "startup_crash".
StartupFailureKind classify_startup_exit(std::int32_t exit_code);

// {"kind","fatal","exit_code"} in this order; exit_code null when absent.
nlohmann::ordered_json sidecar_error_payload(const std::string& kind, bool fatal,
                                             std::optional<std::int32_t> exit_code);

enum class WatchdogPass { Continue, End };

// One look at the recorded process (everything but the sleep). On End the
// watchdog_running flag has been cleared.
WatchdogPass sidecar_watchdog_pass(const SidecarHost& host);

// The watchdog thread's body: sleep a period, then a pass, until a pass ends.
void sidecar_watchdog(SidecarHost host);

inline constexpr const char* kShuttingDownError = "sidecar is shutting down";

}  // namespace kova::sidecar
