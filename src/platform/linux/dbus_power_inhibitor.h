// Idle-sleep inhibition over D-Bus: logind's Inhibit("idle:sleep") on the
// system bus when it is granted, else the desktop's idle-sleep inhibitors on
// the session bus (org.freedesktop.PowerManagement, then
// org.gnome.SessionManager with the suspend flag), which let the display
// blank; only where none of them answers the session's
// org.freedesktop.ScreenSaver, which keeps the display on too.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "src/keepalive/keep_alive.h"

namespace kova::platform {

struct DbusInhibitorOptions {
  // Bus addresses; none means the usual system/session bus.
  std::optional<std::string> system_bus_address;
  std::optional<std::string> session_bus_address;
  std::string who;  // the application, as the services list it
  std::string why;
  int timeout_ms = 5000;
};

std::unique_ptr<keepalive::PowerInhibitor> make_dbus_inhibitor(DbusInhibitorOptions options);

}  // namespace kova::platform
