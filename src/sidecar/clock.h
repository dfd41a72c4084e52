// Monotonic time as the supervisor sees it; tests swap in a clock they drive.
#pragma once

#include <chrono>
#include <memory>

namespace kova::sidecar {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // Sleeps at least `d`.
  virtual void sleep_for(duration d) const = 0;
};

class SteadyClock final : public Clock {
 public:
  time_point now() const override;
  void sleep_for(duration d) const override;
};

std::shared_ptr<const Clock> steady_clock_instance();

}  // namespace kova::sidecar
