// The tray against a real StatusNotifier setup: Xvfb for GTK, a private
// session bus, and a fake StatusNotifierWatcher standing in for the panel.
// The icon, its properties and its menu are read back over D-Bus the way a
// panel reads them, and menu clicks are sent the way a panel sends them.
#include "src/platform/linux/sni_tray.h"
#include "src/platform/linux/testing/helper_process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifndef KOVA_FIXTURE_DIR
#error "KOVA_FIXTURE_DIR must name testing/fixtures"
#endif

// Session-bus requests made while `hold` is set wait in `held` until the test sends them on:
// a bus that answers late, as on a loaded machine. This definition stands in for GIO's for every
// caller in the process (the tray and the libraries it uses).
struct HeldBusGets {
  // Holds the arguments of one postponed call. The pointers are kept as they came, with no
  // reference taken, so the cancellable and the callback's data must outlive release().
  struct Request {
    GBusType type;
    GCancellable* cancellable;
    GAsyncReadyCallback callback;
    gpointer data;
  };
  bool hold = false;
  std::vector<Request> held;
  // Looks past this program's own g_bus_get to the next definition in library search order, which
  // is GIO's. Calling g_bus_get by name here would land in the replacement below again. The
  // look-up is done once and kept.
  static void real(GBusType type, GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    using Fn = void (*)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
    static Fn fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "g_bus_get"));
    fn(type, c, cb, data);
  }
  void release() {
    // Cleared first, so a request made while the held ones are being sent goes straight through.
    // The move below empties `held`, so a second release() sends nothing twice.
    hold = false;
    auto requests = std::move(held);
    for (const auto& r : requests) real(r.type, r.cancellable, r.callback, r.data);
  }
};
HeldBusGets held_bus_gets;

// C linkage gives this the plain symbol name that the libraries look up. g_bus_get_sync is a
// different symbol and is not held back.
extern "C" void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  if (held_bus_gets.hold) {
    // The callback has not run when this returns, so the caller sees an ordinary asynchronous
    // request that is still pending.
    held_bus_gets.held.push_back({type, cancellable, callback, data});
    return;
  }
  HeldBusGets::real(type, cancellable, callback, data);
}

namespace kova::platform {
namespace {
namespace fs = std::filesystem;
using testing::find_program;
using testing::Helper;

// One X server, one bus, one watcher and one bus connection serve the whole suite, so what a test
// does to them carries over to the next. A test that stops the watcher has to leave one running.
class TrayTest : public ::testing::Test {
 protected:
  // The order matters: GTK and GIO take the display and the bus address from the environment, so
  // both servers must be up and their variables set before gtk_init_check and g_bus_get_sync. The
  // watcher comes after the bus because it inherits the bus address when it is forked.
  static void SetUpTestSuite() {
    auto xvfb = find_program("Xvfb");
    if (!xvfb) {
      skip_ = "Xvfb is not installed";
      return;
    }
    std::string tmpl = (fs::temp_directory_path() / "kova-tray-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself and creates the folder with mode 0700.
    // root_ is set only after that, so teardown never removes a folder that was not made here.
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    root_ = tmpl;
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GDK_BACKEND", "x11", 1);

    ASSERT_TRUE(x_.start(*xvfb)) << "Xvfb did not start";
    ::setenv("DISPLAY", x_.display.c_str(), 1);

    auto daemon = find_program("dbus-daemon");
    ASSERT_TRUE(daemon) << "dbus-daemon is not installed";
    // The daemon writes its address to descriptor 3, which Helper::start has connected to its
    // pipe, so first_line becomes the bus address. With --nofork the daemon keeps the pid that
    // stop() signals.
    ASSERT_TRUE(bus_.start({*daemon, "--session", "--nofork", "--nosyslog", "--print-address=3"}, 3))
        << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.first_line.c_str(), 1);

    ASSERT_TRUE(watcher_.start({"/usr/bin/python3", KOVA_FIXTURE_DIR "/fake_sni_watcher.py"}, 1))
        << "the fake StatusNotifierWatcher did not start (python3-dbus missing?)";
    // start() is content with any non-empty first line, so the text has to be checked as well.
    ASSERT_EQ(watcher_.first_line, "ready");

    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    GError* err = nullptr;
    // GIO shares one session connection per process, so the tray is served on this same
    // connection. That is why the tests can build the icon's address from conn_'s unique name.
    conn_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    ASSERT_TRUE(conn_) << (err ? err->message : "");
  }

  // Also runs after a skipped setup: stop() does nothing for a helper that was never started, and
  // an empty root_ leaves the file system alone.
  static void TearDownTestSuite() {
    watcher_.stop();
    bus_.stop();
    x_.stop();
    if (!root_.empty()) {
      std::error_code ec;
      fs::remove_all(root_, ec);
    }
  }

  void SetUp() override {
    // With skip_ set, setup returned before there was a display or a connection, so no test body
    // may run.
    if (!skip_.empty()) GTEST_SKIP() << skip_;
  }

  // Runs the default main context until `done` (30 s guards a hang only).
  template <class F>
  static bool spin_until(F done) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      // The iteration does not block, so `done` and the deadline are looked at again even when no
      // event arrives. The short sleep keeps an idle wait from using a whole core.
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // A D-Bus call that keeps the main loop running: the icon is served by this
  // very process, so a blocking call would never be answered.
  static GVariant* call(const std::string& dest, const std::string& path, const char* iface, const char* method,
                        GVariant* params, std::string* error = nullptr) {
    // Lives on the stack while the callback holds its address, so call() must not return before
    // the callback has run. The D-Bus timeout of 10 s sees to that: a call nobody answers ends
    // with an error well inside spin_until's 30 s.
    struct Pending {
      bool done = false;
      GVariant* value = nullptr;
      std::string error;
    } r;
    g_dbus_connection_call(
        conn_, dest.c_str(), path.c_str(), iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          auto* r = static_cast<Pending*>(data);
          g_autoptr(GError) e = nullptr;
          r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &e);
          if (e) r->error = e->message;
          r->done = true;
        },
        &r);
    EXPECT_TRUE(spin_until([&] { return r.done; }));
    // Overwritten on success too, with an empty string, so a caller that reuses one variable sees
    // the latest outcome. The returned value is null on failure and otherwise belongs to the
    // caller.
    if (error) *error = r.error;
    return r.value;
  }

  // Whether the watcher lists `path` on this process's own connection.
  static bool registered(const std::string& path) {
    g_autoptr(GVariant) v =
        call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"));
    if (!v) return false;
    g_autoptr(GVariant) inner = nullptr;
    // Properties.Get wraps its answer in a variant, so the list has to be unpacked from "(v)"
    // first.
    g_variant_get(v, "(v)", &inner);
    // An entry is the unique name directly followed by the object path: ":1.5" and
    // "/org/ayatana/NotificationItem/later" are compared as
    // ":1.5/org/ayatana/NotificationItem/later".
    const std::string want = g_dbus_connection_get_unique_name(conn_) + path;
    bool found = false;
    for (gsize i = 0; i < g_variant_n_children(inner) && !found; ++i) {
      const char* item = nullptr;
      g_variant_get_child(inner, i, "&s", &item);
      found = want == item;
    }
    return found;
  }

  // Runs the main context until it has had nothing to do for `quiet`.
  static void spin_quiet(std::chrono::milliseconds quiet) {
    auto idle_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - idle_since < quiet) {
      // Each event that is handled starts the quiet period again, so 500 ms means 500 ms without a
      // single event, not 500 ms in total.
      if (g_main_context_iteration(nullptr, FALSE))
        idle_since = std::chrono::steady_clock::now();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  static void start_watcher() {
    ASSERT_TRUE(watcher_.start({"/usr/bin/python3", KOVA_FIXTURE_DIR "/fake_sni_watcher.py"}, 1));
    ASSERT_EQ(watcher_.first_line, "ready");
  }

  // "unique-name/object/path" of the first registered item, when there is one.
  static std::optional<std::pair<std::string, std::string>> registered_item() {
    g_autoptr(GVariant) v =
        call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"));
    if (!v) return std::nullopt;
    g_autoptr(GVariant) inner = nullptr;
    g_variant_get(v, "(v)", &inner);
    std::optional<std::pair<std::string, std::string>> out;
    if (g_variant_n_children(inner) > 0) {
      const char* item = nullptr;
      // Looks at the first entry alone, so a test using this relies on its icon being first in the
      // list. The tests that pick another id ask registered() for their exact path instead.
      g_variant_get_child(inner, 0, "&s", &item);
      std::string s = item;
      // A unique name holds no slash, so the first one begins the path: ":1.5/org/x" splits into
      // ":1.5" and "/org/x", the slash staying with the path.
      std::size_t slash = s.find('/');
      if (slash != std::string::npos) out = std::make_pair(s.substr(0, slash), s.substr(slash));
    }
    return out;
  }

  // Keeps properties that are strings or object paths, which covers Menu, and drops other types.
  // The map is empty when the call failed; `error` then tells why.
  static std::map<std::string, std::string> item_properties(const std::pair<std::string, std::string>& item,
                                                            std::string* error = nullptr) {
    std::map<std::string, std::string> out;
    g_autoptr(GVariant) v = call(item.first, item.second, "org.freedesktop.DBus.Properties", "GetAll",
                                 g_variant_new("(s)", "org.kde.StatusNotifierItem"), error);
    if (!v) return out;
    g_autoptr(GVariantIter) it = nullptr;
    g_variant_get(v, "(a{sv})", &it);
    const char* key;
    GVariant* next;
    while (g_variant_iter_next(it, "{&sv}", &key, &next)) {
      // "&sv" lends the key but hands over a new reference to the value on every turn, which val
      // releases.
      g_autoptr(GVariant) val = next;
      if (g_variant_is_of_type(val, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(val, G_VARIANT_TYPE_OBJECT_PATH))
        out[key] = g_variant_get_string(val, nullptr);
    }
    return out;
  }

  struct MenuEntry {
    int id;
    std::string label;
  };
  // Asks for the tree from the root (id 0), to any depth (-1), with all properties (an empty name
  // list). The reply is a revision and a layout of id, properties and children; just the root's
  // direct children are returned, in order.
  static std::vector<MenuEntry> menu_layout(const std::string& dest, const std::string& path) {
    std::vector<MenuEntry> out;
    g_autoptr(GVariant) v = call(dest, path, "com.canonical.dbusmenu", "GetLayout",
                                 g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!v) return out;
    g_autoptr(GVariant) layout = g_variant_get_child_value(v, 1);
    g_autoptr(GVariant) children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      // The children come as an array of variants, so each one is unboxed before its fields can be
      // read.
      g_autoptr(GVariant) boxed = g_variant_get_child_value(children, i);
      g_autoptr(GVariant) child = g_variant_get_variant(boxed);
      MenuEntry e{};
      g_variant_get_child(child, 0, "i", &e.id);
      g_autoptr(GVariant) props = g_variant_get_child_value(child, 1);
      const char* label = nullptr;
      if (g_variant_lookup(props, "label", "&s", &label)) e.label = label;
      out.push_back(e);
    }
    return out;
  }

  // Red and green hold x and y, so no two pixels are alike and a shifted or swapped image shows.
  // Alpha falls from 255 at (0,0) to 0 at (255,255), so premultiplying would show too. Pixel (3,1)
  // starts at byte (256 + 3) * 4 = 1036 and is 3, 1, 2, 253.
  static std::vector<unsigned char> test_icon() {
    std::vector<unsigned char> px(256 * 256 * 4);
    for (unsigned y = 0; y < 256; ++y)
      for (unsigned x = 0; x < 256; ++x) {
        unsigned char* p = &px[(y * 256 + x) * 4];
        p[0] = static_cast<unsigned char>(x);
        p[1] = static_cast<unsigned char>(y);
        p[2] = static_cast<unsigned char>(x ^ y);
        p[3] = static_cast<unsigned char>(255 - ((x + y) / 2));
      }
    return px;
  }

  // Valid options that a test then alters. They point into `icon`, which must live until create()
  // has copied it, and at `clicks`, which must outlive the tray because on_item writes to it. The
  // tests therefore declare both before the tray.
  static TrayOptions main_options(const std::vector<unsigned char>& icon, std::vector<std::string>* clicks) {
    TrayOptions o;
    o.id = "main";
    o.icon_rgba = icon.data();
    o.icon_width = 256;
    o.icon_height = 256;
    o.tooltip = "Kovabox";
    o.fallback_icon_name = "dev.kovabox.Kovabox";
    o.runtime_folder_name = "kovabox";
    o.items = {{"show", "Show Window"}, {"quit", "Quit Kovabox"}};
    o.on_item = [clicks](const std::string& id) { clicks->push_back(id); };
    return o;
  }

  static inline std::string skip_;
  static inline std::string root_;
  static inline testing::Xvfb x_;
  static inline Helper bus_, watcher_;
  static inline GDBusConnection* conn_ = nullptr;
};

TEST_F(TrayTest, RegistersTheIconWithItsPropertiesAndMenu) {
  const auto icon = test_icon();
  std::vector<std::string> clicks;
  auto created = Tray::create(main_options(icon, &clicks));
  ASSERT_TRUE(created) << created.error;
  auto tray = std::move(*created.value);
  EXPECT_EQ(tray->tooltip(), "Kovabox");

  std::optional<std::pair<std::string, std::string>> item;
  // The assignment inside the condition keeps the item that ended the wait for the checks below.
  ASSERT_TRUE(spin_until([&] { return (item = registered_item()).has_value(); })) << "the icon never registered";
  EXPECT_EQ(item->second, "/org/ayatana/NotificationItem/main");

  auto props = item_properties(*item);
  EXPECT_EQ(props["Id"], "main");
  EXPECT_EQ(props["Title"], "Kovabox");
  EXPECT_EQ(props["Status"], "Active");
  EXPECT_EQ(props["Category"], "ApplicationStatus");

  // The host finds the icon by name in the theme path: the same pixels.
  const std::string png = props["IconThemePath"] + "/" + props["IconName"] + ".png";
  EXPECT_EQ(png, tray->icon_file());
  g_autoptr(GError) err = nullptr;
  g_autoptr(GdkPixbuf) pb = gdk_pixbuf_new_from_file(png.c_str(), &err);
  ASSERT_TRUE(pb) << (err ? err->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(pb), 256);
  EXPECT_EQ(gdk_pixbuf_get_height(pb), 256);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pb));
  const guchar* pixels = gdk_pixbuf_get_pixels(pb);
  int stride = gdk_pixbuf_get_rowstride(pb);
  bool same = true;
  // Compared row by row, since a pixbuf's rows may be padded: a row holds 256 * 4 = 1024 bytes of
  // pixels, but the next one starts `stride` bytes on.
  for (int y = 0; y < 256 && same; ++y) same = std::memcmp(pixels + y * stride, &icon[y * 1024], 1024) == 0;
  EXPECT_TRUE(same) << "the PNG's pixels differ from the icon's";
  struct stat st {};
  ASSERT_EQ(::stat(props["IconThemePath"].c_str(), &st), 0);
  // No permission bit for group or others: only the owner can reach the icon folder.
  EXPECT_EQ(st.st_mode & 077, 0u);

  // The menu, in order, and clicks on it as a panel sends them.
  auto menu = menu_layout(item->first, props["Menu"]);
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].label, "Show Window");
  EXPECT_EQ(menu[1].label, "Quit Kovabox");
  for (const auto& [index, expected] : {std::pair<int, const char*>{0, "show"}, {1, "quit"}}) {
    clicks.clear();
    // The arguments are the entry's id, the event name, a data value and a timestamp. The id comes
    // from the layout just read, as it is the menu server that assigns it.
    g_autoptr(GVariant) r = call(item->first, props["Menu"], "com.canonical.dbusmenu", "Event",
                                 g_variant_new("(isvu)", menu[index].id, "clicked", g_variant_new_int32(0), 0u));
    ASSERT_TRUE(spin_until([&] { return !clicks.empty(); })) << expected << " was never reported";
    // Compares the whole list, so a click reported twice or with another entry's id fails as well.
    EXPECT_EQ(clicks, std::vector<std::string>{expected});
  }

  // Once the tray is gone, so is the icon on the bus and its file.
  const std::string file = tray->icon_file();
  tray.reset();
  std::string call_error;
  // The connection stays open after the tray is gone, so the question still reaches this process
  // and must be answered with an error. An empty map alone could also mean an answer without
  // string properties.
  EXPECT_TRUE(spin_until([&] { return item_properties(*item, &call_error).empty() && !call_error.empty(); }));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(TrayTest, TooltipAndVisibilityReachTheIcon) {
  const auto icon = test_icon();
  std::vector<std::string> clicks;
  auto created = Tray::create(main_options(icon, &clicks));
  ASSERT_TRUE(created) << created.error;
  auto tray = std::move(*created.value);
  std::optional<std::pair<std::string, std::string>> item;
  ASSERT_TRUE(spin_until([&] { return (item = registered_item()).has_value(); }));

  // A step changes only the fields that are set, but names the title and status expected
  // afterwards, so it also shows that the other one was left alone. The second step hides the icon
  // and still expects "Kovabox - Recording"; the third changes the title while it is hidden.
  struct Step {
    std::optional<std::string> tooltip;
    std::optional<bool> visible;
    std::string title, status;
  };
  const std::vector<Step> steps = {
      {"Kovabox - Recording", std::nullopt, "Kovabox - Recording", "Active"},
      {std::nullopt, false, "Kovabox - Recording", "Passive"},
      {"Kovabox", std::nullopt, "Kovabox", "Passive"},
      {std::nullopt, true, "Kovabox", "Active"},
      {"\xe5\xbd\x95\xe9\x9f\xb3\xe4\xb8\xad", std::nullopt, "\xe5\xbd\x95\xe9\x9f\xb3\xe4\xb8\xad", "Active"},
  };
  for (const auto& s : steps) {
    if (s.tooltip) tray->set_tooltip(*s.tooltip);
    if (s.visible) tray->set_visible(*s.visible);
    SCOPED_TRACE(s.title + " / " + s.status);
    EXPECT_EQ(tray->tooltip(), s.title);
    EXPECT_EQ(tray->visible(), s.status == "Active");
    std::map<std::string, std::string> props;
    EXPECT_TRUE(spin_until([&] {
      // props is declared outside the wait so that the failure message can show the last values
      // read.
      props = item_properties(*item);
      return props["Title"] == s.title && props["Status"] == s.status;
    })) << "Title "
        << props["Title"] << ", Status " << props["Status"];
  }
}

// The session bus answers only after everything else the tray set going has run (the panel is
// long on the bus by then): the icon still registers.
TEST_F(TrayTest, RegistersWhenTheBusAnswersLate) {
  const auto icon = test_icon();
  std::vector<std::string> clicks;
  TrayOptions o = main_options(icon, &clicks);
  o.id = "late-bus";
  // Set before create(), so that the tray's own request for the bus is among those held. create()
  // has to succeed without the answer.
  held_bus_gets.hold = true;
  auto created = Tray::create(std::move(o));
  ASSERT_TRUE(created) << created.error;
  auto tray = std::move(*created.value);
  spin_quiet(std::chrono::milliseconds(500));
  held_bus_gets.release();
  // The id "late-bus" appears as "late_bus" because D-Bus allows only letters, digits and
  // underscores in a path element.
  EXPECT_TRUE(spin_until([] { return registered("/org/ayatana/NotificationItem/late_bus"); }))
      << "the icon never registered";
}

// A panel that starts after the app, and one that restarts, each get the icon.
TEST_F(TrayTest, APanelThatStartsOrRestartsLaterGetsTheIcon) {
  const auto icon = test_icon();
  std::vector<std::string> clicks;
  TrayOptions o = main_options(icon, &clicks);
  o.id = "later";
  const std::string path = "/org/ayatana/NotificationItem/later";
  watcher_.stop();
  auto created = Tray::create(std::move(o));
  ASSERT_TRUE(created) << created.error;
  auto tray = std::move(*created.value);
  // With no watcher to list it, the icon is addressed directly by connection name and path.
  const std::pair<std::string, std::string> item{g_dbus_connection_get_unique_name(conn_), path};
  // Waits until the icon answers, so the watcher started below is certain to come later than the
  // icon.
  ASSERT_TRUE(spin_until([&] { return !item_properties(item).empty(); })) << "the icon never went on the bus";

  for (const char* when : {"a panel started after the app", "the panel restarted"}) {
    SCOPED_TRACE(when);
    // Does nothing in the first round, where the watcher is already stopped; in the second it ends
    // the one from the first round. The last one stays up for the tests that follow.
    watcher_.stop();
    start_watcher();
    EXPECT_TRUE(spin_until([&] { return registered(path); })) << "the icon never registered";
  }
}

TEST_F(TrayTest, CreationErrorsAreReported) {
  const auto icon = test_icon();
  std::vector<std::string> clicks;
  // Each case spoils one field of otherwise valid options, so the error can have no other cause.
  struct Case {
    const char* name;
    std::function<void(TrayOptions&)> change;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"no pixels", [](TrayOptions& o) { o.icon_rgba = nullptr; }, "the icon has no pixels"},
      {"empty size", [](TrayOptions& o) { o.icon_width = 0; }, "the icon has no pixels"},
      {"bad id", [](TrayOptions& o) { o.id = "../main"; }, "invalid tray icon id \"../main\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrayOptions o = main_options(icon, &clicks);
    c.change(o);
    auto created = Tray::create(std::move(o));
    EXPECT_FALSE(created);
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    EXPECT_EQ(created.error.rfind(c.error_start, 0), 0u) << created.error;
  }

  // A runtime folder of ours that others can enter is made private and used.
  const std::string dir = root_ + "/kovabox";
  ::mkdir(dir.c_str(), 0700);
  ::chmod(dir.c_str(), 0755);
  auto created = Tray::create(main_options(icon, &clicks));
  ASSERT_TRUE(created) << created.error;
  auto tray = std::move(*created.value);
  EXPECT_EQ(tray->icon_file().rfind(dir + "/icons/", 0), 0u) << tray->icon_file();
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // Checks all nine permission bits: 0755 must have become exactly 0700, with the owner's access
  // intact.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Last in the file: it closes the session connection the icon shares.
TEST_F(TrayTest, ATooltipThePanelCannotBeToldOfIsReported) {
  const auto icon = test_icon();
  std::vector<std::string> clicks;
  auto created = Tray::create(main_options(icon, &clicks));
  ASSERT_TRUE(created) << created.error;
  auto tray = std::move(*created.value);
  // Once the watcher lists the icon, the tray has its connection, so the first set_tooltip has
  // someone to tell.
  ASSERT_TRUE(spin_until([&] { return registered_item().has_value(); }));
  EXPECT_EQ(tray->set_tooltip("Kovabox - Recording..."), std::nullopt);
  // Closing from this side leaves the process running; GIO ends it for a shared bus connection
  // only when the other side goes away.
  ASSERT_TRUE(g_dbus_connection_close_sync(conn_, nullptr, nullptr));
  auto failed = tray->set_tooltip("Kovabox");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->rfind("the tray icon could not tell the panel: ", 0), 0u) << *failed;
  // The new text is kept even though announcing it failed.
  EXPECT_EQ(tray->tooltip(), "Kovabox");
}

}  // namespace
}  // namespace kova::platform
