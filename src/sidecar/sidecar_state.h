// The supervisor's shared record of the sidecar process, one per application.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "src/sidecar/child_process.h"
#include "src/sidecar/clock.h"

namespace kova::sidecar {

struct SidecarState {
  // Lock order: child before started_at; startup_failures is never held
  // together with another lock.
  std::mutex child_mutex;
  std::unique_ptr<ChildProcess> child;

  std::mutex started_at_mutex;
  std::optional<Clock::time_point> started_at;

  std::mutex startup_failures_mutex;
  std::uint32_t startup_failures = 0;

  std::atomic<bool> shutting_down{false};  // set once, never cleared
  std::atomic<bool> paused{false};         // stopped for an update
  std::atomic<bool> watchdog_running{false};
};

}  // namespace kova::sidecar
