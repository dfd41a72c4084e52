/*
 * Tests that drive a KeepAliveState, built on make_dbus_inhibitor, against fake inhibitor services
 * on a private bus daemon which can stand for the system bus as well as the session bus. The fake
 * answers calls on its own thread and records their arguments under a mutex, while the test thread
 * acquires, waits until settled and then compares the recorded calls and the log text. A granted
 * logind lock is the write end of a pipe, so its release shows up as a hang-up on the read end the
 * fake keeps. The bus outlives each test, so a fake has to give its names back before the next one
 * can claim them.
 */
#include "src/platform/linux/dbus_power_inhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/platform/linux/gobject_ptr.h"

#include <atomic>
#include <condition_variable>
#include <sstream>
#include <thread>
#include <vector>

namespace kova::platform {
namespace {

// The out argument of type 'h' is an index into the descriptor list sent along with the reply, not
// a descriptor number.
constexpr const char* kLogindXml =
    "<node><interface name='org.freedesktop.login1.Manager'><method name='Inhibit'>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='h' direction='out'/></method></interface></node>";
constexpr const char* kSaverXml =
    "<node><interface name='org.freedesktop.ScreenSaver'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='UnInhibit'><arg type='u' direction='in'/></method></interface></node>";

constexpr const char* kPowerXml =
    "<node><interface name='org.freedesktop.PowerManagement.Inhibit'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='UnInhibit'><arg type='u' direction='in'/></method></interface></node>";

// Absent means the name is never claimed on the bus, so a call finds no service. Refuse owns the
// name and answers with an access error, which exercises a different failure path.
enum class Logind { Absent, Grant, Refuse };

// logind and/or the screen saver, served on a private bus from their own thread.
class FakeServices {
 public:
  struct Calls {
    std::vector<std::vector<std::string>> logind;
    std::vector<std::vector<std::string>> saver_inhibit;
    std::vector<guint32> saver_uninhibit;
    std::vector<std::vector<std::string>> power_inhibit;
    std::vector<guint32> power_uninhibit;
  };

  // The names are claimed before the constructor returns, so a test can call acquire at once. The
  // thread starts last, when the members its handler uses are set up.
  FakeServices(const std::string& address, Logind logind, bool saver, bool power = false) : logind_(logind) {
    ctx_ = g_main_context_new();
    loop_ = g_main_loop_new(ctx_, FALSE);
    // GDBus delivers method calls to the context that is the thread default when an object is
    // registered. Without this push, on_call would be tied to the test thread's context, which no
    // loop here runs.
    g_main_context_push_thread_default(ctx_);
    conn_.reset(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (logind != Logind::Absent) serve("org.freedesktop.login1", "/org/freedesktop/login1", kLogindXml);
    if (saver) serve("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", kSaverXml);
    if (power) serve("org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit", kPowerXml);
    g_main_context_pop_thread_default(ctx_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(ctx_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(ctx_);
    });
  }

  // Order matters: the names go back while the connection still works, then the loop stops and the
  // thread is joined, so that no handler is running when the objects and the state they use are
  // torn down.
  ~FakeServices() {
    for (auto& name : names_) {
      g_autoptr(GVariant) r = g_dbus_connection_call_sync(
          conn_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
          g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    }
    g_main_loop_quit(loop_);
    thread_.join();
    for (guint id : registrations_) g_dbus_connection_unregister_object(conn_.get(), id);
    g_dbus_connection_close_sync(conn_.get(), nullptr, nullptr);
    conn_.reset();
    for (auto* info : infos_) g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
    for (int fd : lock_fds_) ::close(fd);
  }

  Calls calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  // Read end of the pipe whose write end was handed out as the n-th logind lock.
  int lock_fd(std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Throws if fewer than n + 1 locks were granted. The descriptor stays owned by the fake, which
    // closes it in its destructor, so callers must not close it.
    return lock_fds_.at(n);
  }

  // True once every copy of the handed-out lock was closed (waits for the
  // event, so slow machines only take longer).
  static bool closed(int read_end) {
    pollfd p{read_end, POLLIN, 0};
    // poll reports POLLHUP even though only POLLIN is asked for. It appears once no write end is
    // left open; after ten seconds without it the answer is false.
    return ::poll(&p, 1, 10000) == 1 && (p.revents & POLLHUP);
  }
  static bool still_open(int read_end) {
    pollfd p{read_end, POLLIN, 0};
    // The zero timeout makes this a snapshot: no event means that somebody still holds the write
    // end.
    return ::poll(&p, 1, 0) == 0;
  }

 private:
  // Registers the object before asking for the name, so a client that sees the name owned also
  // finds the object behind it.
  void serve(const char* name, const char* path, const char* xml) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    infos_.push_back(info);
    static const GDBusInterfaceVTable vtable = {&FakeServices::on_call, nullptr, nullptr, {}};
    registrations_.push_back(
        g_dbus_connection_register_object(conn_.get(), path, info->interfaces[0], &vtable, this, nullptr, nullptr));
    g_autoptr(GVariant) r = g_dbus_connection_call_sync(
        conn_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    // Stays 0 when the call itself fails, so that case is reported like a refused name. Only 1,
    // primary owner, is accepted.
    guint32 reply = 0;
    if (r) g_variant_get(r, "(u)", &reply);
    if (reply != 1) ADD_FAILURE() << "could not own " << name;
    names_.push_back(name);
  }

  // Runs on the fake's thread and holds the mutex throughout. Each path has to answer the
  // invocation, or the caller would wait for its timeout.
  static void on_call(GDBusConnection*, const char*, const char*, const char* iface, const char* method,
                      GVariant* params, GDBusMethodInvocation* inv, gpointer self_ptr) {
    auto* self = static_cast<FakeServices*>(self_ptr);
    std::lock_guard<std::mutex> lock(self->mutex_);
    std::string i = iface, m = method;
    if (i == "org.freedesktop.login1.Manager") {
      const char *what, *who, *why, *mode;
      // The &s format borrows the strings from params; the push below copies them into
      // std::string.
      g_variant_get(params, "(&s&s&s&s)", &what, &who, &why, &mode);
      // Recorded before the refusal check, so a refused request still counts in the tests.
      self->calls_.logind.push_back({what, who, why, mode});
      if (self->logind_ == Logind::Refuse) {
        g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.AccessDenied", "Permission denied");
        return;
      }
      int p[2];
      if (::pipe(p) != 0) std::abort();
      g_autoptr(GUnixFDList) list = g_unix_fd_list_new();
      // Appending duplicates the descriptor, so the fake closes its own write end right after. If
      // it kept that one, the pipe would never hang up and closed() would time out.
      gint index = g_unix_fd_list_append(list, p[1], nullptr);
      ::close(p[1]);
      self->lock_fds_.push_back(p[0]);
      g_dbus_method_invocation_return_value_with_unix_fd_list(inv, g_variant_new("(h)", index), list);
    } else {
      // Both cookie services: Inhibit(app, reason) -> cookie, UnInhibit(cookie).
      const bool power = i == "org.freedesktop.PowerManagement.Inhibit";
      auto& inhibits = power ? self->calls_.power_inhibit : self->calls_.saver_inhibit;
      auto& uninhibits = power ? self->calls_.power_uninhibit : self->calls_.saver_uninhibit;
      if (m == "Inhibit") {
        const char *app, *reason;
        g_variant_get(params, "(&s&s)", &app, &reason);
        inhibits.push_back({app, reason});
        // The call is already recorded, so size() is at least 1: the first cookie is 41 from the
        // screen saver and 71 from power management. The separate bases reveal a cookie handed to
        // the wrong service.
        g_dbus_method_invocation_return_value(
            inv, g_variant_new("(u)", static_cast<guint32>((power ? 70u : 40u) + inhibits.size())));
      } else {
        guint32 cookie = 0;
        g_variant_get(params, "(u)", &cookie);
        uninhibits.push_back(cookie);
        g_dbus_method_invocation_return_value(inv, nullptr);
      }
    }
  }

  Logind logind_;
  GMainContext* ctx_;
  GMainLoop* loop_;
  GObjectPtr<GDBusConnection> conn_;
  std::thread thread_;
  std::vector<GDBusNodeInfo*> infos_;
  std::vector<guint> registrations_;
  std::vector<std::string> names_;
  // Guards calls_ and lock_fds_, which the service thread fills and the test thread reads.
  std::mutex mutex_;
  Calls calls_;
  // Read ends in the order the locks were granted; they stay here after a release, so indexes do
  // not shift.
  std::vector<int> lock_fds_;
};

class DbusPowerInhibitorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_.reset(g_test_dbus_new(G_TEST_DBUS_NONE));
    g_test_dbus_up(bus_.get());
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus_.get());
    bus_.reset();
  }

  static std::string address() { return g_test_dbus_get_bus_address(bus_.get()); }

  // With system_bus false the system address names a socket that does not exist, so connecting
  // fails while the session bus still works. The state writes to the fixture's log, which outlives
  // it.
  std::unique_ptr<keepalive::KeepAliveState> state(bool system_bus = true) {
    DbusInhibitorOptions o;
    o.who = "Kovabox";
    o.why = "Kovabox is running";
    o.system_bus_address = system_bus ? address() : "unix:path=/nonexistent/kova-test-bus";
    o.session_bus_address = address();
    return std::make_unique<keepalive::KeepAliveState>(make_dbus_inhibitor(o), log);
  }

  // Empties the log as it reads, so each expectation covers just the lines written since the
  // previous call.
  std::string take_log() {
    std::string s = log.str();
    log.str("");
    return s;
  }

  static inline GObjectPtr<GTestDBus> bus_;
  std::ostringstream log;
};

constexpr const char* kSkipped = "[keepalive] power throttling opt-out skipped: not available on this platform\n";

// The screen saver is on offer too, which shows that a granted logind lock keeps the fallback from
// being called.
TEST_F(DbusPowerInhibitorTest, LogindLockHeldUntilRelease) {
  FakeServices fake(address(), Logind::Grant, /*saver=*/true);
  auto keep = state();
  EXPECT_FALSE(keep->active());

  keep->acquire();
  keep->wait_settled();
  EXPECT_TRUE(keep->active());
  EXPECT_EQ(take_log(), std::string(kSkipped) + "[keepalive] system idle sleep blocked via logind\n");
  auto calls = fake.calls();
  ASSERT_EQ(calls.logind.size(), 1u);
  EXPECT_EQ(calls.logind[0], (std::vector<std::string>{"idle:sleep", "Kovabox", "Kovabox is running", "block"}));
  EXPECT_TRUE(calls.saver_inhibit.empty());
  EXPECT_TRUE(FakeServices::still_open(fake.lock_fd(0)));

  keep->acquire();
  keep->wait_settled();  // already active: no call, no line
  EXPECT_EQ(fake.calls().logind.size(), 1u);
  EXPECT_EQ(take_log(), "");

  keep->release();
  EXPECT_FALSE(keep->active());
  EXPECT_EQ(take_log(), "[keepalive] keep-alive released\n");
  EXPECT_TRUE(FakeServices::closed(fake.lock_fd(0)));

  keep->release();  // twice: nothing
  EXPECT_EQ(take_log(), "");

  keep->acquire();
  keep->wait_settled();  // acquire again after a release: a new request
  EXPECT_TRUE(keep->active());
  EXPECT_EQ(fake.calls().logind.size(), 2u);
  EXPECT_EQ(take_log(), std::string(kSkipped) + "[keepalive] system idle sleep blocked via logind\n");
  keep->release();
  // Index 1 is the second grant's pipe; the first one's read end is still at index 0.
  EXPECT_TRUE(FakeServices::closed(fake.lock_fd(1)));
}

// Both rounds claim the same screen saver name on the same bus, which works because the fake of
// the first round is destroyed at the end of its iteration.
TEST_F(DbusPowerInhibitorTest, FallsBackToTheSessionScreenSaver) {
  for (bool system_bus : {true, false}) {
    SCOPED_TRACE(system_bus ? "logind refuses" : "no system bus");
    FakeServices fake(address(), system_bus ? Logind::Refuse : Logind::Absent, /*saver=*/true);
    auto keep = state(system_bus);
    keep->acquire();
    keep->wait_settled();
    EXPECT_TRUE(keep->active());
    EXPECT_EQ(take_log(),
              std::string(kSkipped) +
                  "[keepalive] system idle sleep blocked via the session screen saver (the display stays on too)\n");
    auto calls = fake.calls();
    EXPECT_EQ(calls.logind.size(), system_bus ? 1u : 0u);
    ASSERT_EQ(calls.saver_inhibit.size(), 1u);
    EXPECT_EQ(calls.saver_inhibit[0], (std::vector<std::string>{"Kovabox", "Kovabox is running"}));

    keep->release();
    // 41 is 40 plus one recorded request. It is read without waiting, so UnInhibit must have
    // reached the service by the time release returns.
    EXPECT_EQ(fake.calls().saver_uninhibit, std::vector<guint32>{41});
    EXPECT_EQ(take_log(), "[keepalive] keep-alive released\n");
  }
}

// Where the desktop offers an idle-sleep inhibitor, it is used rather than the
// screen saver's, which would keep the display from blanking too.
TEST_F(DbusPowerInhibitorTest, PrefersTheDesktopsIdleSleepInhibitorToTheScreenSaver) {
  FakeServices fake(address(), Logind::Refuse, /*saver=*/true, /*power=*/true);
  auto keep = state();
  keep->acquire();
  keep->wait_settled();
  EXPECT_TRUE(keep->active());
  EXPECT_EQ(take_log(),
            std::string(kSkipped) + "[keepalive] system idle sleep blocked via the desktop's power management\n");
  auto calls = fake.calls();
  ASSERT_EQ(calls.power_inhibit.size(), 1u);
  EXPECT_EQ(calls.power_inhibit[0], (std::vector<std::string>{"Kovabox", "Kovabox is running"}));
  EXPECT_TRUE(calls.saver_inhibit.empty()) << "the display must stay free to blank";
  keep->release();
  // 71 is the first cookie of the power service, so the release went back to the service that
  // granted the request.
  EXPECT_EQ(fake.calls().power_uninhibit, std::vector<guint32>{71});
}

TEST_F(DbusPowerInhibitorTest, NoInhibitorLeavesItInactive) {
  // The bus is reachable but neither service name is owned, so the failure comes from missing
  // services and not from the connection.
  FakeServices fake(address(), Logind::Absent, /*saver=*/false);
  auto keep = state();
  keep->acquire();
  keep->wait_settled();
  EXPECT_FALSE(keep->active());
  std::string line = take_log();
  // rfind from position 0 can match only at the start, making this a prefix check. The error text
  // that follows is left open.
  EXPECT_EQ(line.rfind(std::string(kSkipped) + "[keepalive] idle sleep inhibitor request failed: logind: ", 0), 0u)
      << line;
  EXPECT_NE(line.find("; screen saver: "), std::string::npos);

  keep->release();  // nothing was granted: no call, no line
  EXPECT_EQ(take_log(), "");

  keep->acquire();
  keep->wait_settled();  // a refused request is tried again
  EXPECT_NE(take_log().find("request failed"), std::string::npos);
  EXPECT_FALSE(keep->active());
}

}  // namespace
}  // namespace kova::platform
