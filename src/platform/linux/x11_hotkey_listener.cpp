#include "src/platform/linux/x11_hotkey_listener.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <pthread.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace kova::platform {

using voice::Key;
namespace k = voice::keys;

std::optional<Key> key_of_xkb_name(std::string_view name) {
  static const std::map<std::string_view, Key> table = [] {
    std::map<std::string_view, Key> m = {
        {"LCTL", k::LeftControl}, {"RCTL", k::RightControl}, {"LFSH", k::LeftShift}, {"RTSH", k::RightShift},
        {"LALT", k::LeftAlt},     {"RALT", k::RightAlt},     {"LWIN", k::LeftSuper}, {"RWIN", k::RightSuper},
        {"ESC", k::Escape},       {"RTRN", k::Enter},        {"TAB", k::Tab},        {"SPCE", k::Space},
        {"BKSP", k::Backspace},   {"DELE", k::Delete},       {"INS", k::Insert},     {"HOME", k::Home},
        {"END", k::End},          {"PGUP", k::PageUp},       {"PGDN", k::PageDown},  {"UP", k::Up},
        {"DOWN", k::Down},        {"LEFT", k::Left},         {"RGHT", k::Right},     {"CAPS", k::CapsLock},
        {"NMLK", k::NumLock},     {"SCLK", k::ScrollLock},   {"PAUS", k::Pause},     {"PRSC", k::PrintScreen},
        {"TLDE", k::Backquote},
    };
    static const std::array<std::string, 12> fkeys = [] {
      std::array<std::string, 12> a;
      for (int i = 0; i < 12; ++i) a[i] = (i < 9 ? "FK0" : "FK") + std::to_string(i + 1);
      return a;
    }();
    for (int i = 0; i < 12; ++i) m[fkeys[i]] = static_cast<Key>(k::F1 + i);
    // The main block by position: digits row, then the three letter rows of a US layout.
    static const char* digits[] = {"AE01", "AE02", "AE03", "AE04", "AE05", "AE06", "AE07", "AE08", "AE09", "AE10"};
    for (int i = 0; i < 9; ++i) m[digits[i]] = static_cast<Key>(k::Digit0 + 1 + i);
    m[digits[9]] = k::Digit0;
    static const std::pair<const char*, const char*> rows[] = {
        {"AD", "qwertyuiop"}, {"AC", "asdfghjkl"}, {"AB", "zxcvbnm"}};
    static std::vector<std::string> names;
    names.reserve(32);
    for (auto [row, letters] : rows)
      for (std::size_t i = 0; letters[i]; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%02zu", row, i + 1);
        names.emplace_back(buf);
        m[names.back()] = static_cast<Key>(k::A + (letters[i] - 'a'));
      }
    return m;
  }();
  auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

namespace {

// X keycode to physical key, from the server's XKB key names (and their aliases).
std::array<std::optional<Key>, 256> keycode_table(Display* dpy) {
  std::array<std::optional<Key>, 256> out{};
  XkbDescPtr xkb = XkbGetMap(dpy, 0, XkbUseCoreKbd);
  if (!xkb) return out;
  if (XkbGetNames(dpy, XkbKeyNamesMask | XkbKeyAliasesMask, xkb) == Success && xkb->names) {
    auto name_of = [](const char* n) { return std::string(n, strnlen(n, XkbKeyNameLength)); };
    std::map<std::string, std::string> alias;
    for (int i = 0; i < xkb->names->num_key_aliases; ++i)
      alias[name_of(xkb->names->key_aliases[i].alias)] = name_of(xkb->names->key_aliases[i].real);
    for (int code = xkb->min_key_code; code <= xkb->max_key_code && code < 256; ++code) {
      std::string n = name_of(xkb->names->keys[code].name);
      auto key = key_of_xkb_name(n);
      if (!key) {
        // A real name may be known under an alias of the table (for example LWIN for LMTA).
        for (const auto& [a, real] : alias)
          if (real == n && (key = key_of_xkb_name(a))) break;
      }
      out[code] = key;
    }
  }
  XkbFreeKeyboard(xkb, 0, True);
  return out;
}

// How long a start waits for the listener to hear keys; only a server that does not answer takes it.
constexpr auto kListenerReadyWait = std::chrono::seconds(10);

void run_listener(std::shared_ptr<voice::HotkeyListenerShared> shared, std::promise<void> ready) {
  pthread_setname_np(pthread_self(), "hotkey-listener");
  auto end = [&](const char* why) {
    std::fprintf(stderr, "hotkey listener: %s\n", why);
    shared->listener_alive = false;
    ready.set_value();
  };
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return end("cannot open the X display");
  // 2.2: from that version on the server sends raw events also while another client grabs the
  // keyboard (a window manager's Alt+Tab, a menu, a VM); before it they are withheld.
  int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(dpy, &major, &minor) != Success || major * 100 + minor < 202) {
    XCloseDisplay(dpy);
    return end("XInput 2.2 is not available");
  }
  unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask_bits, XI_RawKeyPress);
  XISetMask(mask_bits, XI_RawKeyRelease);
  XIEventMask masks[1] = {{XIAllMasterDevices, sizeof mask_bits, mask_bits}};
  XISelectEvents(dpy, DefaultRootWindow(dpy), masks, 1);
  XSync(dpy, False);

  auto codes = keycode_table(dpy);
  // Selected and with its tables: every key pressed from now on is heard.
  ready.set_value();
  // The keys down on the server now. The reply comes after every event the server sent before
  // it, so with no event waiting it matches exactly the events handled so far.
  auto keys_down = [&]() -> std::optional<std::set<Key>> {
    char bits[32];
    XQueryKeymap(dpy, bits);
    if (XPending(dpy) > 0) return std::nullopt;
    std::set<Key> down;
    for (int code = 8; code < 256; ++code)
      if (bits[code / 8] & (1 << (code % 8))) down.insert(codes[code].value_or(static_cast<Key>(0x100 + code)));
    return down;
  };
  voice::HotkeyEventRules rules(*shared, keys_down);
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);  // the process ends when the display goes
    if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != opcode || !XGetEventData(dpy, &ev.xcookie)) continue;
    // Keys sent through XTEST count too (VNC servers, keyboard-sharing tools); our own typing is
    // ignored by the rules while `injecting` is set.
    if (ev.xcookie.evtype == XI_RawKeyPress || ev.xcookie.evtype == XI_RawKeyRelease) {
      auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
      shared->key_events_read.fetch_add(1);
      if (raw->detail > 0 && raw->detail < 256) {
        // A key outside the named set never belongs to a combination; it is held under a code
        // of its own so that it still counts as "another key".
        Key key = codes[raw->detail].value_or(static_cast<Key>(0x100 + raw->detail));
        rules.handle({key, ev.xcookie.evtype == XI_RawKeyPress});
      }
    }
    XFreeEventData(dpy, &ev.xcookie);
  }
}

}  // namespace

std::shared_ptr<voice::HotkeyListenerShared> spawn_hotkey_listener() {
  auto shared = std::make_shared<voice::HotkeyListenerShared>();
  std::promise<void> ready;
  auto heard = ready.get_future();
  std::thread(run_listener, shared, std::move(ready)).detach();
  // Returns once the listener hears keys (or has ended), so that a press right after the start counts.
  if (heard.wait_for(kListenerReadyWait) != std::future_status::ready)
    std::fprintf(stderr, "hotkey listener: not ready after %lld s\n",
                 static_cast<long long>(kListenerReadyWait.count()));
  return shared;
}

}  // namespace kova::platform
