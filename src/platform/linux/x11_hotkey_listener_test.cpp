// The hotkey listener on a real X server (Xvfb): keys pressed on the server's own keyboard and keys
// sent through XTEST (VNC servers, keyboard-sharing tools) reach the rules; the keys our own typer
// sends while `injecting` is set do not.
#include <gtest/gtest.h>

#include "src/platform/linux/testing/gtk_receiver.h"
#include "src/platform/linux/testing/helper_process.h"
#include "src/platform/linux/x11_hotkey_listener.h"
#include "src/platform/linux/xtest_typer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace kova::platform {
namespace {

using namespace std::chrono_literals;
namespace k = voice::keys;

TEST(XkbKeyNames, PhysicalPositions) {
  const std::pair<const char*, voice::Key> cases[] = {
      {"AB04", 0x56},           {"AC01", 0x41},
      {"AD01", 0x51},           {"AB07", 0x4D},
      {"AE01", 0x31},           {"AE10", 0x30},
      {"FK01", k::F1},          {"FK12", 0x7B},
      {"LCTL", k::LeftControl}, {"RCTL", k::RightControl},
      {"LALT", k::LeftAlt},     {"RALT", k::RightAlt},
      {"LWIN", k::LeftSuper},   {"ESC", k::Escape},
      {"TLDE", k::Backquote},   {"SPCE", k::Space},
  };
  for (auto [name, key] : cases) EXPECT_EQ(key_of_xkb_name(name), key) << name;
  for (const char* name : {"AB08", "FK13", "KP1", "MENU", ""}) EXPECT_EQ(key_of_xkb_name(name), std::nullopt) << name;
}

class ListenerOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto program = testing::find_program("Xvfb");
    if (!program) GTEST_SKIP() << "Xvfb is not installed";
    // -terminate: the listener keeps its connection for the life of the process, so the server
    // is not stopped here; it ends when its last client has gone, at the end of the process.
    ASSERT_TRUE(xvfb_.start(*program, {"-terminate", "-screen", "0", "640x480x24"})) << "Xvfb did not start";
    ::setenv("DISPLAY", xvfb_.display.c_str(), 1);
    dpy_ = XOpenDisplay(xvfb_.display.c_str());
    ASSERT_NE(dpy_, nullptr) << "cannot open " << xvfb_.display;
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
    xvfb_.release_lock();
  }
  // The server's own keyboard (not the XTEST one), as a person's key presses arrive.
  XDevice* real_keyboard() {
    int n = 0;
    XIDeviceInfo* info = XIQueryDevice(dpy_, XIAllDevices, &n);
    int id = -1;
    for (int i = 0; i < n; ++i)
      if (info[i].use == XISlaveKeyboard && !std::strstr(info[i].name, "XTEST")) id = info[i].deviceid;
    XIFreeDeviceInfo(info);
    return id < 0 ? nullptr : XOpenDevice(dpy_, id);
  }
  void key(XDevice* dev, KeySym sym, bool down) {
    KeyCode code = XKeysymToKeycode(dpy_, sym);
    if (dev)
      XTestFakeDeviceKeyEvent(dpy_, dev, code, down, nullptr, 0, CurrentTime);
    else
      XTestFakeKeyEvent(dpy_, code, down, CurrentTime);
    XSync(dpy_, False);
  }
  testing::Xvfb xvfb_;
  Display* dpy_ = nullptr;
};

TEST_F(ListenerOnXvfb, HearsTheKeyboardAndXtestButNotOurOwnTyping) {
  auto shared = spawn_hotkey_listener();
  auto q = std::make_shared<voice::MessageQueue>();
  // A combination the typer itself presses when it types a capital V.
  voice::register_hotkey_target(*shared, voice::MessageSender(q), {k::LeftShift, 0x56});
  XDevice* kbd = real_keyboard();
  ASSERT_NE(kbd, nullptr);
  auto tap = [&](XDevice* dev, KeySym sym) {
    key(dev, sym, true);
    key(dev, sym, false);
  };
  auto combo = [&](XDevice* dev) {
    key(dev, XK_Shift_L, true);
    tap(dev, XK_v);
    key(dev, XK_Shift_L, false);
  };
  using Kind = voice::CoordinatorMessage::Kind;
  auto next = [&] { return q->pop_for(20s); };
  auto expect_combo = [&](const char* what) {
    auto press = next();
    ASSERT_TRUE(press) << what << " was not heard";
    EXPECT_EQ(press->kind, Kind::Hotkey) << what;
    EXPECT_TRUE(press->pressed) << what;
    auto release = next();
    ASSERT_TRUE(release) << what;
    EXPECT_EQ(release->kind, Kind::Hotkey) << what;
    EXPECT_FALSE(release->pressed) << what;
  };
  // While dictation runs, Escape on the keyboard is a Cancel. The start returned once the
  // listener hears keys, so the first one pressed after it counts.
  shared->voice_active->store(true);
  tap(kbd, XK_Escape);
  auto first = next();
  ASSERT_TRUE(first) << "the first key after the start was not heard";
  EXPECT_EQ(first->kind, Kind::Cancel);
  shared->voice_active->store(false);

  combo(kbd);
  expect_combo("the keyboard's combination");
  combo(nullptr);
  expect_combo("the combination sent through XTEST");

  // Our typer types "VV" into a GTK window while `injecting` is set: the Shift+V it presses is
  // not taken for the hotkey. The flag is cleared once the listener has read those keys.
  testing::GtkReceiver receiver(xvfb_.display);
  ASSERT_TRUE(receiver.ready());
  auto made = XTestTyper::open(xvfb_.display);
  ASSERT_TRUE(made);
  auto& typer = *made.value;
  const auto read_before = shared->key_events_read.load();
  shared->injecting->store(true);
  const std::vector<voice::TypedUnit> vv = {{voice::TypedUnit::Kind::Char, 'V'}, {voice::TypedUnit::Kind::Char, 'V'}};
  ASSERT_EQ(typer->type(vv), std::nullopt);
  EXPECT_EQ(receiver.read_text(2), "VV");
  // Shift, V, V, Shift for each character: eight raw events.
  for (auto give_up = std::chrono::steady_clock::now() + 20s;
       shared->key_events_read.load() < read_before + 8 && std::chrono::steady_clock::now() < give_up;)
    std::this_thread::sleep_for(5ms);
  EXPECT_GE(shared->key_events_read.load(), read_before + 8);
  shared->injecting->store(false);
  shared->reset_keys->store(true);  // as the coordinator does when it is done typing

  // The listener handles events in order: the Escape's Cancel is the first thing it sends.
  shared->voice_active->store(true);
  tap(kbd, XK_Escape);
  auto cancel = next();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->kind, Kind::Cancel) << "our own typing was heard as the hotkey";
  shared->voice_active->store(false);
  typer.reset();
  XCloseDevice(dpy_, kbd);
  EXPECT_TRUE(shared->listener_alive);
}

// Another client grabbing the keyboard (a window manager during Alt+Tab, a menu, a VM): the
// listener still hears every key, so a release under the grab leaves nothing held.
TEST_F(ListenerOnXvfb, KeysUnderAnotherClientsGrab) {
  auto shared = spawn_hotkey_listener();
  auto q = std::make_shared<voice::MessageQueue>();
  voice::register_hotkey_target(*shared, voice::MessageSender(q), {k::LeftAlt, k::LeftShift, 0x56});
  XDevice* kbd = real_keyboard();
  ASSERT_NE(kbd, nullptr);
  // The combination held as a person holds it: down until it has been heard.
  auto hold = [&] {
    key(kbd, XK_Alt_L, true);
    key(kbd, XK_Shift_L, true);
    key(kbd, XK_v, true);
  };
  auto let_go = [&] {
    key(kbd, XK_v, false);
    key(kbd, XK_Shift_L, false);
    key(kbd, XK_Alt_L, false);
  };
  // Ready once the combination is heard.
  std::optional<voice::CoordinatorMessage> first;
  for (int i = 0; i < 50 && !first; ++i) {
    hold();
    first = q->pop_for(200ms);
    let_go();
  }
  ASSERT_TRUE(first && first->pressed) << "the listener never heard the keyboard";
  auto first_release = q->pop_for(5s);
  ASSERT_TRUE(first_release);
  EXPECT_FALSE(first_release->pressed);

  // A combination heard late (a loaded machine) may have been held again meanwhile: an Escape
  // during a dictation marks the end of what is still on its way.
  shared->voice_active->store(true);
  key(kbd, XK_Escape, true);
  key(kbd, XK_Escape, false);
  for (auto c = q->pop_for(20s); c && c->kind != voice::CoordinatorMessage::Kind::Cancel; c = q->pop_for(20s)) {
  }
  shared->voice_active->store(false);

  Display* grabber = XOpenDisplay(xvfb_.display.c_str());
  ASSERT_NE(grabber, nullptr);
  auto grab = [&] {
    ASSERT_EQ(XGrabKeyboard(grabber, DefaultRootWindow(grabber), False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(grabber, False);
  };
  auto ungrab = [&] {
    XUngrabKeyboard(grabber, CurrentTime);
    XSync(grabber, False);
  };

  // Alt and Shift go down, the grab starts, both are let go under it; later a capital V.
  key(kbd, XK_Alt_L, true);
  key(kbd, XK_Shift_L, true);
  grab();
  key(kbd, XK_Shift_L, false);
  key(kbd, XK_Alt_L, false);
  ungrab();
  key(kbd, XK_Shift_L, true);
  key(kbd, XK_v, true);
  key(kbd, XK_v, false);
  key(kbd, XK_Shift_L, false);
  // Escape during a dictation is the marker: it must be the first thing sent.
  shared->voice_active->store(true);
  key(kbd, XK_Escape, true);
  key(kbd, XK_Escape, false);
  auto next = q->pop_for(5s);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->kind, voice::CoordinatorMessage::Kind::Cancel) << "the capital V fired the hotkey";
  shared->voice_active->store(false);

  // The real combination pressed while the grab holds is heard.
  grab();
  hold();
  auto press = q->pop_for(5s);
  let_go();
  auto release = q->pop_for(5s);
  ASSERT_TRUE(press && release) << "the hotkey was not heard under the grab";
  EXPECT_EQ(press->kind, voice::CoordinatorMessage::Kind::Hotkey);
  EXPECT_TRUE(press->pressed);
  EXPECT_FALSE(release->pressed);
  ungrab();
  XCloseDisplay(grabber);
  XCloseDevice(dpy_, kbd);
}

}  // namespace
}  // namespace kova::platform
