// Typing on a real X server (Xvfb) into a window of another client, with the layouts and lock
// states people have: a second layout group active, Caps Lock, Num Lock.
#include <gtest/gtest.h>

#include "src/platform/linux/xtest_typer.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <gdk/gdk.h>

#include "src/platform/linux/testing/helper_process.h"

namespace kova::platform {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) out += static_cast<char>(c);
  else if (c < 0x800) out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  else if (c < 0x10000)
    out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  else
    out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  return out;
}

class TyperOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto xvfb = testing::find_program("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(x_.start(*xvfb))
        << "Xvfb did not start";
    display_ = x_.display;
    dpy_ = XOpenDisplay(display_.c_str());
    ASSERT_NE(dpy_, nullptr);
    // The receiving window: mapped, focused, reading keys.
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(dpy_, win_, KeyPressMask | StructureNotifyMask);
    XMapWindow(dpy_, win_);
    XEvent ev;
    do XNextEvent(dpy_, &ev);
    while (ev.type != MapNotify);
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
    x_.stop();
  }
  // Loads a keymap of these layouts, one group each (for example "us+ru:2").
  void layouts(const char* symbols) {
    XkbComponentNamesRec names{};
    names.keycodes = const_cast<char*>("evdev");
    names.types = const_cast<char*>("complete");
    names.compat = const_cast<char*>("complete");
    std::string sym = std::string("pc+") + symbols + "+inet(evdev)";
    names.symbols = sym.data();
    XkbDescPtr xkb = XkbGetKeyboardByName(dpy_, XkbUseCoreKbd, &names, XkbGBN_AllComponentsMask,
                                          XkbGBN_AllComponentsMask, True);
    ASSERT_NE(xkb, nullptr) << symbols;
    XkbFreeKeyboard(xkb, 0, True);
    XSync(dpy_, False);
  }
  XkbStateRec state() {
    XkbStateRec st{};
    XkbGetState(dpy_, XkbUseCoreKbd, &st);
    return st;
  }
  // What the window has read, as text (Xlib's own translation of each key press).
  std::string received() {
    XSync(dpy_, False);
    std::string out;
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type != KeyPress) continue;
      KeySym sym = NoSymbol;
      char buf[16];
      XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
      if (sym == XK_Shift_L || sym == XK_Shift_R) continue;
      if (sym == XK_Return) out += "\n";
      else if (char32_t c = gdk_keyval_to_unicode(static_cast<guint>(sym))) out += utf8(c);
      else out += "<" + std::to_string(sym) + ">";
    }
    return out;
  }
  testing::Xvfb x_;
  std::string display_;
  Display* dpy_ = nullptr;
  Window win_ = 0;
};

TEST_F(TyperOnXvfb, TypesExactlyTheTextInEveryGroupAndLockState) {
  struct Case {
    const char* name;
    const char* symbols;
    unsigned group;
    unsigned locked_mods;
    const char* text;
  };
  const unsigned num_lock = XkbKeysymToModifiers(dpy_, XK_Num_Lock);
  const Case cases[] = {
      {"one layout", "us", 0, 0, "a,b Hello, World.\n"},
      {"second group locked", "us+ru:2", 1, 0, "a,b Hello фыв."},
      {"first group of two", "us+ru:2", 0, 0, "a,b фБ"},
      {"Caps Lock", "us", 0, LockMask, "aB. 1!x"},
      {"Caps Lock, second group", "us+ru:2", 1, LockMask, "aB.ф Ф, Й"},
      {"Caps Lock, a character off the layout", "us", 0, LockMask, "фЖé€"},
      {"Num Lock", "us", 0, num_lock, "1/7*q"},
      {"Greek second group, Caps Lock", "us+gr:2", 1, LockMask, "Hello αΒγ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    layouts(c.symbols);
    XkbLockGroup(dpy_, XkbUseCoreKbd, c.group);
    XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask | num_lock, c.locked_mods);
    XSync(dpy_, False);
    received();  // nothing left from the previous case
    auto made = XTestTyper::open(display_);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<voice::KeyboardTyper>>(made));
    auto& typer = std::get<std::unique_ptr<voice::KeyboardTyper>>(made);
    auto plan = voice::typing_plan(c.text);
    ASSERT_EQ(typer->type(std::get<std::vector<voice::TypedUnit>>(plan)), std::nullopt);
    EXPECT_EQ(received(), c.text);
    // The user's group and locks are as they were.
    XkbStateRec st = state();
    EXPECT_EQ(st.locked_group, c.group);
    EXPECT_EQ(st.locked_mods & (LockMask | num_lock), c.locked_mods);
    typer.reset();
  }
}

}  // namespace
}  // namespace kova::platform
