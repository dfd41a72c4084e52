// Keeps the machine out of idle sleep while the application runs, through a
// D-Bus inhibitor: logind's Inhibit("idle:sleep") on the system bus when it is
// granted, else the desktop's idle-sleep inhibitors on the session bus
// (org.freedesktop.PowerManagement, then org.gnome.SessionManager with the
// suspend flag), which let the display blank; only where none of them answers
// the session's org.freedesktop.ScreenSaver, which keeps the display on too.
#pragma once

#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace kova {

// One means of holding off idle sleep.
class PowerInhibitor {
 public:
  virtual ~PowerInhibitor() = default;
  // Takes the inhibition. Returns the name of the means used on success
  // ("logind", "the session screen saver"), or the reason it failed.
  struct Granted {
    std::string via;
  };
  struct Refused {
    std::string reason;
  };
  virtual std::variant<Granted, Refused> inhibit() = 0;
  // Gives a granted inhibition back; errors are ignored.
  virtual void uninhibit() = 0;
};

struct DbusInhibitorOptions {
  // Bus addresses; none means the usual system/session bus.
  std::optional<std::string> system_bus_address;
  std::optional<std::string> session_bus_address;
  std::string who = "Kovabox";
  std::string why = "Kovabox is running";
  int timeout_ms = 5000;
};

std::unique_ptr<PowerInhibitor> make_dbus_inhibitor(DbusInhibitorOptions options = {});

// The one keep-awake request of the process. acquire returns at once: the
// request is made on a thread of its own, so start-up never waits for the
// bus. release first waits for a request on its way. The mutex keeps `active`
// in step with the last answer.
class KeepAliveState {
 public:
  explicit KeepAliveState(std::unique_ptr<PowerInhibitor> inhibitor = make_dbus_inhibitor(),
                          std::ostream& log = std::cerr);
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

}  // namespace kova
