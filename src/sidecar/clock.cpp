#include "src/sidecar/clock.h"

#include <thread>

namespace kova::sidecar {

Clock::time_point SteadyClock::now() const { return std::chrono::steady_clock::now(); }

void SteadyClock::sleep_for(duration d) const {
  // sleep_until on the steady clock guarantees the full duration even when a
  // signal interrupts the underlying nanosleep.
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + d);
}

std::shared_ptr<const Clock> steady_clock_instance() {
  static const auto clock = std::make_shared<const SteadyClock>();
  return clock;
}

}  // namespace kova::sidecar
