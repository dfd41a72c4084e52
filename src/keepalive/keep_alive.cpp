#include "src/keepalive/keep_alive.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <system_error>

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
    // Desktops' own idle-sleep inhibitors leave the display free to blank.
    std::string pm_reason = try_cookie(kPowerManagement);
    if (cookie_bus_) return Granted{"the desktop's power management"};
    std::string gnome_reason = try_cookie(kGnomeSession);
    if (cookie_bus_) return Granted{"the GNOME session"};
    // The last resort also keeps the display on.
    std::string saver_reason = try_cookie(kScreenSaver);
    if (cookie_bus_) return Granted{"the session screen saver (the display stays on too)"};
    return Refused{"logind: " + login1_reason + "; power management: " + pm_reason +
                   "; GNOME session: " + gnome_reason + "; screen saver: " + saver_reason};
  }

  void uninhibit() override {
    if (login1_fd_ >= 0) {
      ::close(login1_fd_);  // logind drops the lock when the last copy of the fd closes
      login1_fd_ = -1;
    }
    if (cookie_bus_) {
      GVariant* reply = g_dbus_connection_call_sync(
          cookie_bus_, cookie_via_->name, cookie_via_->path, cookie_via_->iface, cookie_via_->uninhibit,
          g_variant_new("(u)", cookie_), nullptr, G_DBUS_CALL_FLAGS_NONE, options_.timeout_ms, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
      g_object_unref(cookie_bus_);  // closing our connection also ends the inhibition
      cookie_bus_ = nullptr;
      cookie_via_ = nullptr;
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

  // Session services that hand out a cookie for an inhibition.
  struct CookieService {
    const char* name;
    const char* path;
    const char* iface;
    const char* uninhibit;
    bool gnome;  // Inhibit(app_id, toplevel_xid, reason, flags)
  };
  static constexpr CookieService kPowerManagement{"org.freedesktop.PowerManagement",
                                                  "/org/freedesktop/PowerManagement/Inhibit",
                                                  "org.freedesktop.PowerManagement.Inhibit", "UnInhibit", false};
  static constexpr CookieService kGnomeSession{"org.gnome.SessionManager", "/org/gnome/SessionManager",
                                               "org.gnome.SessionManager", "Uninhibit", true};
  static constexpr CookieService kScreenSaver{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                              "org.freedesktop.ScreenSaver", "UnInhibit", false};

  std::string try_cookie(const CookieService& service) {
    GErrorText err;
    GDBusConnection* bus = connect_bus(G_BUS_TYPE_SESSION, options_.session_bus_address, &err.error);
    if (!bus) return err.text();
    // GNOME's flag 4 holds off suspending only; idle (8) would keep the display on.
    GVariant* args = service.gnome ? g_variant_new("(susu)", options_.who.c_str(), 0u, options_.why.c_str(), 4u)
                                   : g_variant_new("(ss)", options_.who.c_str(), options_.why.c_str());
    GVariant* reply = g_dbus_connection_call_sync(bus, service.name, service.path, service.iface, "Inhibit", args,
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, options_.timeout_ms,
                                                  nullptr, &err.error);
    if (!reply) {
      g_object_unref(bus);
      return err.text();
    }
    g_variant_get(reply, "(u)", &cookie_);
    g_variant_unref(reply);
    cookie_bus_ = bus;  // kept open: the inhibition lives as long as this connection
    cookie_via_ = &service;
    return {};
  }

  DbusInhibitorOptions options_;
  int login1_fd_ = -1;
  GDBusConnection* cookie_bus_ = nullptr;
  const CookieService* cookie_via_ = nullptr;
  guint32 cookie_ = 0;
};

}  // namespace

std::unique_ptr<PowerInhibitor> make_dbus_inhibitor(DbusInhibitorOptions options) {
  return std::make_unique<DbusInhibitor>(std::move(options));
}

KeepAliveState::KeepAliveState(std::unique_ptr<PowerInhibitor> inhibitor, std::ostream& log)
    : inhibitor_(std::move(inhibitor)), log_(log) {}

KeepAliveState::~KeepAliveState() {
  wait_settled();
  if (worker_.joinable()) worker_.join();
}

void KeepAliveState::acquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (active_ || pending_) return;
  // The bus calls may take seconds (time-outs): never on the caller's (the start-up's) thread.
  if (worker_.joinable()) worker_.join();  // the last request is answered; its thread is ending
  pending_ = true;
  try {
    worker_ = std::thread([this] { take(); });
  } catch (const std::system_error&) {
    pending_ = false;
    log_ << "[keepalive] idle sleep inhibitor request failed: no thread for it\n";
    log_.flush();
  }
}

void KeepAliveState::take() {
  auto result = inhibitor_->inhibit();
  std::lock_guard<std::mutex> lock(mutex_);
  // The process-level power-throttling opt-out has no counterpart here.
  log_ << "[keepalive] power throttling opt-out skipped: not available on this platform\n";
  if (auto* granted = std::get_if<PowerInhibitor::Granted>(&result)) {
    log_ << "[keepalive] system idle sleep blocked via " << granted->via << "\n";
    active_ = true;
  } else {
    log_ << "[keepalive] idle sleep inhibitor request failed: " << std::get<PowerInhibitor::Refused>(result).reason
         << "\n";
    active_ = false;
  }
  log_.flush();
  pending_ = false;
  settled_.notify_all();
}

void KeepAliveState::wait_settled() {
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [this] { return !pending_; });
}

void KeepAliveState::release() {
  // A request still on its way is answered first, so a granted one is given back.
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [this] { return !pending_; });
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
