#include "src/keepalive/keep_alive.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace kova {

namespace {

struct GErrorText {
  GError* error = nullptr;
  ~GErrorText() {
    if (error) g_error_free(error);
  }
  std::string text() const { return error ? error->message : "unknown error"; }
};

GDBusConnection* connect_bus(GBusType type, const std::optional<std::string>& address, GError** error) {
  if (!address) return g_bus_get_sync(type, nullptr, error);
  return g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
}

class DbusInhibitor final : public PowerInhibitor {
 public:
  explicit DbusInhibitor(DbusInhibitorOptions options) : options_(std::move(options)) {}
  ~DbusInhibitor() override { uninhibit(); }

  std::variant<Granted, Refused> inhibit() override {
    uninhibit();
    std::string login1_reason = try_login1();
    if (login1_fd_ >= 0) return Granted{"logind"};
    std::string saver_reason = try_screen_saver();
    if (saver_) return Granted{"the session screen saver"};
    return Refused{"logind: " + login1_reason + "; screen saver: " + saver_reason};
  }

  void uninhibit() override {
    if (login1_fd_ >= 0) {
      ::close(login1_fd_);  // logind drops the lock when the last copy of the fd closes
      login1_fd_ = -1;
    }
    if (saver_) {
      GVariant* reply = g_dbus_connection_call_sync(
          saver_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
          "UnInhibit", g_variant_new("(u)", cookie_), nullptr, G_DBUS_CALL_FLAGS_NONE, options_.timeout_ms,
          nullptr, nullptr);
      if (reply) g_variant_unref(reply);
      g_object_unref(saver_);  // closing our connection also ends the inhibition
      saver_ = nullptr;
    }
  }

 private:
  std::string try_login1() {
    GErrorText err;
    GDBusConnection* bus = connect_bus(G_BUS_TYPE_SYSTEM, options_.system_bus_address, &err.error);
    if (!bus) return err.text();
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "idle:sleep", options_.who.c_str(), options_.why.c_str(), "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, options_.timeout_ms, nullptr, &fds, nullptr, &err.error);
    std::string reason;
    if (!reply) {
      reason = err.text();
    } else {
      gint32 index = -1;
      g_variant_get(reply, "(h)", &index);
      int fd = fds ? g_unix_fd_list_get(fds, index, &err.error) : -1;
      if (fd >= 0)
        login1_fd_ = fd;
      else
        reason = fds ? err.text() : "no file descriptor in the reply";
      g_variant_unref(reply);
    }
    if (fds) g_object_unref(fds);
    g_object_unref(bus);
    return reason;
  }

  std::string try_screen_saver() {
    GErrorText err;
    GDBusConnection* bus = connect_bus(G_BUS_TYPE_SESSION, options_.session_bus_address, &err.error);
    if (!bus) return err.text();
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
        "Inhibit", g_variant_new("(ss)", options_.who.c_str(), options_.why.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, options_.timeout_ms, nullptr, &err.error);
    if (!reply) {
      g_object_unref(bus);
      return err.text();
    }
    g_variant_get(reply, "(u)", &cookie_);
    g_variant_unref(reply);
    saver_ = bus;  // kept open: the inhibition lives as long as this connection
    return {};
  }

  DbusInhibitorOptions options_;
  int login1_fd_ = -1;
  GDBusConnection* saver_ = nullptr;
  guint32 cookie_ = 0;
};

}  // namespace

std::unique_ptr<PowerInhibitor> make_dbus_inhibitor(DbusInhibitorOptions options) {
  return std::make_unique<DbusInhibitor>(std::move(options));
}

KeepAliveState::KeepAliveState(std::unique_ptr<PowerInhibitor> inhibitor, std::ostream& log)
    : inhibitor_(std::move(inhibitor)), log_(log) {}

KeepAliveState::~KeepAliveState() = default;

void KeepAliveState::acquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (active_) return;
  // The process-level power-throttling opt-out has no counterpart here.
  log_ << "[keepalive] power throttling opt-out skipped: not available on this platform\n";
  auto result = inhibitor_->inhibit();
  if (auto* granted = std::get_if<PowerInhibitor::Granted>(&result)) {
    log_ << "[keepalive] system idle sleep blocked via " << granted->via << "\n";
    active_ = true;
  } else {
    log_ << "[keepalive] idle sleep inhibitor request failed: " << std::get<PowerInhibitor::Refused>(result).reason
         << "\n";
    active_ = false;
  }
  log_.flush();
}

void KeepAliveState::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  bool was = active_;
  active_ = false;
  if (!was) return;
  inhibitor_->uninhibit();
  log_ << "[keepalive] keep-alive released\n";
  log_.flush();
}

bool KeepAliveState::active() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_;
}

}  // namespace kova
