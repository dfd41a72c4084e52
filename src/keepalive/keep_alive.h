// Keeps the machine out of idle sleep while the application runs. How the
// inhibition is taken is the platform's (platform/linux/dbus_power_inhibitor.h);
// here is when it is taken and given back, and what the log says.
#pragma once

#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "src/lib/result.h"

namespace kova::keepalive {

// One means of holding off idle sleep.
class PowerInhibitor {
 public:
  virtual ~PowerInhibitor() = default;
  // Takes the inhibition. Gives the name of the means used on success
  // ("logind", "the session screen saver"), or the reason it failed.
  virtual Result<std::string> inhibit() = 0;
  // Gives a granted inhibition back; errors are ignored.
  virtual void uninhibit() = 0;
};

// The one keep-awake request of the process. acquire returns at once: the
// request is made on a thread of its own, so start-up never waits for the
// bus. release first waits for a request on its way. The mutex keeps `active`
// in step with the last answer.
class KeepAliveState {
 public:
  explicit KeepAliveState(std::unique_ptr<PowerInhibitor> inhibitor, std::ostream& log = std::cerr);
  ~KeepAliveState();
  KeepAliveState(const KeepAliveState&) = delete;
  KeepAliveState& operator=(const KeepAliveState&) = delete;

  void acquire();
  void release();
  bool active() const;
  // Blocks until a request made by acquire has its answer.
  void wait_settled();

 private:
  void take();

  mutable std::mutex mutex_;
  std::condition_variable settled_;
  bool active_ = false;
  bool pending_ = false;
  std::thread worker_;
  std::unique_ptr<PowerInhibitor> inhibitor_;
  std::ostream& log_;
};

}  // namespace kova::keepalive
