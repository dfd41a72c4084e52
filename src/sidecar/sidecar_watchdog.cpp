/*
 * Decides what happens after the recorded sidecar dies. The thread body sleeps one period and runs
 * a pass. A pass reaps an exited child, judges by its age whether it was a start-up failure, then
 * gives up with a fatal event or spawns and records a replacement. State is shared with the stop
 * and restart functions, so the child, start instant and failure count each have their own mutex,
 * and a pass holds none of them while it spawns.
 */
#include <csignal>

#include "src/sidecar/sidecar_internal.h"
#include "src/sidecar/sidecar_supervisor.h"

namespace kova::sidecar {

using namespace detail;

StartupFailureKind classify_startup_exit(std::int32_t exit_code) {
  if (exit_code == 127) return {"dll_missing", true};
  if (exit_code == 128 + SIGILL) return {"cpu_unsupported", true};
  return {"startup_crash", false};
}

nlohmann::ordered_json sidecar_error_payload(const std::string& kind, bool fatal,
                                             std::optional<std::int32_t> exit_code) {
  nlohmann::ordered_json payload;
  payload["kind"] = kind;
  payload["fatal"] = fatal;
  payload["exit_code"] = exit_code ? nlohmann::ordered_json(*exit_code) : nlohmann::ordered_json(nullptr);
  return payload;
}

WatchdogPass sidecar_watchdog_pass(const SidecarHost& host) {
  SidecarState& s = *host.state;
  if (s.shutting_down.load()) {
    log_line(host, "Watchdog: shutdown in progress, exiting watchdog thread");
    s.watchdog_running.store(false);
    return WatchdogPass::End;
  }
  if (s.paused.load()) return WatchdogPass::Continue;

  std::int32_t code;
  {
    // The lock spans both the reaping and the reset, so a concurrent stop sees either the live
    // record or none.
    std::lock_guard lock(s.child_mutex);
    if (!s.child) return WatchdogPass::Continue;
    ChildStatus status = s.child->try_wait();
    if (status.state != ChildStatus::State::Exited) return WatchdogPass::Continue;
    code = status.exit_code;
    log_line(host, "Sidecar exited unexpectedly: " + std::to_string(static_cast<std::uint32_t>(code)));
    s.child.reset();
  }

  bool startup_failure = false;
  {
    std::lock_guard lock(s.started_at_mutex);
    // Strictly less than: with a 5 s window, death at exactly 5 s is normal. Without a start
    // instant it is normal too.
    if (s.started_at) startup_failure = clock_of(host).now() - *s.started_at < host.timings.startup_window;
  }

  if (!startup_failure) {
    std::lock_guard lock(s.startup_failures_mutex);
    s.startup_failures = 0;
  } else {
    const StartupFailureKind kind = classify_startup_exit(code);
    std::uint32_t count;
    {
      std::lock_guard lock(s.startup_failures_mutex);
      count = ++s.startup_failures;
    }
    // Two earlier failures make the incremented count 3, which gives up; a fatal kind does so at
    // 1.
    if (count >= 3 || kind.fatal) {
      log_line(host,
               "Sidecar startup failed " + std::to_string(count) + " time(s) (kind: " + kind.kind + "), giving up");
      emit_sidecar_error(host, kind.kind, true, code);
      s.watchdog_running.store(false);
      return WatchdogPass::End;
    }
    emit_sidecar_error(host, kind.kind, false, code);
  }

  log_line(host, "Restarting sidecar...");
  auto started = spawn_sidecar(host);
  if (!started) {
    log_line(host, "Failed to restart sidecar: " + started.error);
    emit_sidecar_error(host, "spawn_failed", true, std::nullopt);
    s.watchdog_running.store(false);
    return WatchdogPass::End;
  }
  // False means a stop or pause arrived during the spawn and the new process was killed; the next
  // pass reads those flags.
  if (store_started_child(host, std::move(*started.value), StoreMode::Normal))
    log_line(host, "Sidecar restarted successfully");
  return WatchdogPass::Continue;
}

void sidecar_watchdog(SidecarHost host) {
  while (true) {
    clock_of(host).sleep_for(host.timings.watchdog_period);
    if (sidecar_watchdog_pass(host) == WatchdogPass::End) return;
  }
}

}  // namespace kova::sidecar
