// The hotkey listener on a real X server (Xvfb): keys pressed on the server's own keyboard reach
// the rules, keys sent through XTEST do not.
#include <gtest/gtest.h>

#include "src/platform/linux/x11_hotkey_listener.h"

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
      {"AB04", 0x56},  {"AC01", 0x41},          {"AD01", 0x51},         {"AB07", 0x4D},       {"AE01", 0x31},
      {"AE10", 0x30},  {"FK01", k::F1},         {"FK12", 0x7B},         {"LCTL", k::LeftControl},
      {"RCTL", k::RightControl}, {"LALT", k::LeftAlt}, {"RALT", k::RightAlt}, {"LWIN", k::LeftSuper},
      {"ESC", k::Escape}, {"TLDE", k::Backquote}, {"SPCE", k::Space},
  };
  for (auto [name, key] : cases) EXPECT_EQ(key_of_xkb_name(name), key) << name;
  for (const char* name : {"AB08", "FK13", "KP1", "MENU", ""}) EXPECT_EQ(key_of_xkb_name(name), std::nullopt) << name;
}

class ListenerOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 140; n < 180 && xvfb_ <= 0; ++n) {
      std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      struct stat st;
      if (::stat(sock.c_str(), &st) == 0) continue;
      xvfb_ = ::fork();
      if (xvfb_ == 0) {
        ::setpgid(0, 0);
        std::string d = ":" + std::to_string(n);
        ::execlp("Xvfb", "Xvfb", d.c_str(), "-nolisten", "tcp", "-terminate", "-screen", "0", "640x480x24", (char*)nullptr);
        ::_exit(127);
      }
      for (int i = 0; i < 100 && ::stat(sock.c_str(), &st) != 0; ++i) std::this_thread::sleep_for(50ms);
      display_ = ":" + std::to_string(n);
    }
    ::setenv("DISPLAY", display_.c_str(), 1);
    for (int i = 0; i < 50 && !dpy_; ++i) {
      dpy_ = XOpenDisplay(display_.c_str());
      if (!dpy_) std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(dpy_, nullptr) << "Xvfb did not start";
  }
  // The listener keeps its connection for the life of the process; Xvfb (-terminate) ends when
  // the last client has gone, at the end of the process.
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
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
    if (dev) XTestFakeDeviceKeyEvent(dpy_, dev, code, down, nullptr, 0, CurrentTime);
    else XTestFakeKeyEvent(dpy_, code, down, CurrentTime);
    XSync(dpy_, False);
  }
  pid_t xvfb_ = -1;
  std::string display_;
  Display* dpy_ = nullptr;
};

TEST_F(ListenerOnXvfb, HearsTheKeyboardButNotXtest) {
  auto shared = spawn_hotkey_listener();
  auto q = std::make_shared<voice::CommandQueue>();
  voice::register_hotkey_target(*shared, voice::CommandSender(q), {k::LeftAlt, 0x56});
  std::this_thread::sleep_for(300ms);  // the listener has selected its events
  XDevice* kbd = real_keyboard();
  ASSERT_NE(kbd, nullptr);
  auto combo = [&](XDevice* dev) {
    key(dev, XK_Alt_L, true);
    key(dev, XK_v, true);
    key(dev, XK_v, false);
    key(dev, XK_Alt_L, false);
  };
  combo(nullptr);  // synthetic: not heard
  EXPECT_FALSE(q->pop_for(300ms));
  combo(kbd);
  auto press = q->pop_for(2s), release = q->pop_for(2s);
  ASSERT_TRUE(press && release);
  EXPECT_TRUE(press->pressed);
  EXPECT_FALSE(release->pressed);
  shared->voice_active->store(true);
  key(kbd, XK_Escape, true);
  key(kbd, XK_Escape, false);
  auto cancel = q->pop_for(2s);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->kind, voice::VoiceCommand::Kind::Cancel);
  XCloseDevice(dpy_, kbd);
  EXPECT_TRUE(shared->listener_alive);
}

// Another client grabbing the keyboard (a window manager during Alt+Tab, a menu, a VM): the
// listener still hears every key, so a release under the grab leaves nothing held.
TEST_F(ListenerOnXvfb, KeysUnderAnotherClientsGrab) {
  auto shared = spawn_hotkey_listener();
  auto q = std::make_shared<voice::CommandQueue>();
  voice::register_hotkey_target(*shared, voice::CommandSender(q), {k::LeftAlt, k::LeftShift, 0x56});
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
  std::optional<voice::VoiceCommand> first;
  for (int i = 0; i < 50 && !first; ++i) {
    hold();
    first = q->pop_for(200ms);
    let_go();
  }
  ASSERT_TRUE(first && first->pressed) << "the listener never heard the keyboard";
  auto first_release = q->pop_for(5s);
  ASSERT_TRUE(first_release);
  EXPECT_FALSE(first_release->pressed);

  Display* grabber = XOpenDisplay(display_.c_str());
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
  EXPECT_EQ(next->kind, voice::VoiceCommand::Kind::Cancel) << "the capital V fired the hotkey";
  shared->voice_active->store(false);

  // The real combination pressed while the grab holds is heard.
  grab();
  hold();
  auto press = q->pop_for(5s);
  let_go();
  auto release = q->pop_for(5s);
  ASSERT_TRUE(press && release) << "the hotkey was not heard under the grab";
  EXPECT_EQ(press->kind, voice::VoiceCommand::Kind::Hotkey);
  EXPECT_TRUE(press->pressed);
  EXPECT_FALSE(release->pressed);
  ungrab();
  XCloseDisplay(grabber);
  XCloseDevice(dpy_, kbd);
}

}  // namespace
}  // namespace kova::platform
