/*
 * Asks services over D-Bus to keep the machine from going to sleep when idle. inhibit() gives back
 * what is held, then tries logind on the system bus and three session services in turn, stopping
 * at the first that agrees; if none does, it returns the four reasons joined. What is held is
 * either a file descriptor from logind or a bus connection with a cookie, and uninhibit() or the
 * destructor gives it back. The calls block the calling thread, with timeout_ms limiting the wait
 * for a method's reply.
 */
#include "src/platform/linux/dbus_power_inhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "src/platform/linux/gobject_ptr.h"

namespace kova::platform {

namespace {

std::string error_text(const GError* error) { return error ? error->message : "unknown error"; }

// Without an address this returns GLib's shared connection for that bus. With one it opens a new
// connection, and the flags make it authenticate as a client and register with the bus daemon.
// Either way the caller owns a reference, or gets null with `error` set.
GDBusConnection* connect_bus(GBusType type, const std::optional<std::string>& address, GError** error) {
  if (!address) return g_bus_get_sync(type, nullptr, error);
  return g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
}

class DbusInhibitor final : public keepalive::PowerInhibitor {
 public:
  explicit DbusInhibitor(DbusInhibitorOptions options) : options_(std::move(options)) {}
  ~DbusInhibitor() override { uninhibit(); }

  Result<std::string> inhibit() override {
    using R = Result<std::string>;
    // Gives back an earlier hold first, because overwriting login1_fd_ or cookie_bus_ would lose
    // what is needed to release it by hand.
    uninhibit();
    std::string login1_reason = try_login1();
    // Success is judged by the member being set, not by the returned text; the reasons matter when
    // all four attempts fail.
    if (login1_fd_ >= 0) return R::success("logind");
    // Desktops' own idle-sleep inhibitors leave the display free to blank.
    std::string pm_reason = try_cookie(kPowerManagement);
    if (cookie_bus_) return R::success("the desktop's power management");
    std::string gnome_reason = try_cookie(kGnomeSession);
    if (cookie_bus_) return R::success("the GNOME session");
    // The last resort also keeps the display on.
    std::string saver_reason = try_cookie(kScreenSaver);
    if (cookie_bus_) return R::success("the session screen saver (the display stays on too)");
    return R::failure("logind: " + login1_reason + "; power management: " + pm_reason +
                      "; GNOME session: " + gnome_reason + "; screen saver: " + saver_reason);
  }

  void uninhibit() override {
    if (login1_fd_ >= 0) {
      ::close(login1_fd_);  // logind drops the lock when the last copy of the fd closes
      login1_fd_ = -1;
    }
    if (cookie_bus_) {
      // Failure is ignored here, as no error pointer is passed. The call must come before the
      // reset below because it needs the connection, cookie_via_ and cookie_.
      g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
          cookie_bus_.get(), cookie_via_->name, cookie_via_->path, cookie_via_->iface, cookie_via_->uninhibit,
          g_variant_new("(u)", cookie_), nullptr, G_DBUS_CALL_FLAGS_NONE, options_.timeout_ms, nullptr, nullptr);
      cookie_bus_.reset();  // closing our connection also ends the inhibition
      cookie_via_ = nullptr;
    }
  }

 private:
  std::string try_login1() {
    g_autoptr(GError) err = nullptr;
    g_autoptr(GDBusConnection) bus = connect_bus(G_BUS_TYPE_SYSTEM, options_.system_bus_address, &err);
    if (!bus) return error_text(err);
    g_autoptr(GUnixFDList) fds = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "idle:sleep", options_.who.c_str(), options_.why.c_str(), "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, options_.timeout_ms, nullptr, &fds, nullptr, &err);
    if (!reply) return error_text(err);
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    if (!fds) return "no file descriptor in the reply";
    // The reply carries an index into the list, not a descriptor. g_unix_fd_list_get returns a
    // duplicate that the caller must close, and the list closes its own copy when `fds` goes out
    // of scope, so login1_fd_ is the copy that keeps the lock.
    int fd = g_unix_fd_list_get(fds, index, &err);
    if (fd < 0) return error_text(err);
    login1_fd_ = fd;
    return {};
  }

  // Session services that hand out a cookie for an inhibition.
  struct CookieService {
    const char* name;
    const char* path;
    const char* iface;
    // The spelling differs between services, `UnInhibit` or `Uninhibit`, and D-Bus method names
    // are case-sensitive.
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
    g_autoptr(GError) err = nullptr;
    GObjectPtr<GDBusConnection> bus(connect_bus(G_BUS_TYPE_SESSION, options_.session_bus_address, &err));
    if (!bus) return error_text(err);
    // GNOME's flag 4 holds off suspending only; idle (8) would keep the display on.
    GVariant* args = service.gnome ? g_variant_new("(susu)", options_.who.c_str(), 0u, options_.why.c_str(), 4u)
                                   : g_variant_new("(ss)", options_.who.c_str(), options_.why.c_str());
    // `args` is a floating GVariant, which the call takes over, so it is not released here.
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(bus.get(), service.name, service.path, service.iface, "Inhibit", args,
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, options_.timeout_ms, nullptr, &err);
    if (!reply) return error_text(err);
    g_variant_get(reply, "(u)", &cookie_);
    cookie_bus_ = std::move(bus);  // kept open: the inhibition lives as long as this connection
    // The pointer outlives this call because the services passed in are the static constants
    // above.
    cookie_via_ = &service;
    return {};
  }

  DbusInhibitorOptions options_;
  int login1_fd_ = -1;
  GObjectPtr<GDBusConnection> cookie_bus_;
  const CookieService* cookie_via_ = nullptr;
  // Has a meaning while cookie_bus_ is set; zero is not used as a mark for "nothing held".
  guint32 cookie_ = 0;
};

}  // namespace

std::unique_ptr<keepalive::PowerInhibitor> make_dbus_inhibitor(DbusInhibitorOptions options) {
  return std::make_unique<DbusInhibitor>(std::move(options));
}

}  // namespace kova::platform
