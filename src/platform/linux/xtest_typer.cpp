#include "src/platform/linux/xtest_typer.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace kova::platform {

namespace {

KeySym keysym_of(char32_t c) {
  if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return c;
  return 0x01000000 | c;
}

// For a receiver that does not answer pings: a guess at how long it takes to read the events
// typed with the old mapping.
constexpr auto kRemapPause = std::chrono::milliseconds(50);
// The longest wait for a receiver's answer to a ping (one that hangs is not waited for longer).
constexpr auto kPingAnswerWait = std::chrono::seconds(2);
constexpr std::size_t kMaxSpares = 64;

bool has_case(KeySym sym) {
  KeySym lower = 0, upper = 0;
  XConvertCase(sym, &lower, &upper);
  return lower != upper;
}

// What a receiving client reads from `code` with the modifiers `mods` in `group`: the level the
// key's type picks, upper-cased when Lock is on but not consumed (as Xlib, GDK and xkbcommon do).
KeySym keysym_in_state(XkbDescPtr xkb, KeyCode code, unsigned group, unsigned mods) {
  const int groups = XkbKeyNumGroups(xkb, code);
  if (groups == 0) return NoSymbol;
  if (group >= static_cast<unsigned>(groups)) {
    const unsigned info = XkbKeyGroupInfo(xkb, code);
    switch (XkbOutOfRangeGroupAction(info)) {
      case XkbRedirectIntoRange: group = XkbOutOfRangeGroupNumber(info); break;
      case XkbClampIntoRange: group = groups - 1; break;
      default: group %= groups;
    }
    if (group >= static_cast<unsigned>(groups)) group = 0;
  }
  XkbKeyTypePtr type = XkbKeyKeyType(xkb, code, group);
  const unsigned relevant = mods & type->mods.mask;
  int level = 0;
  unsigned preserve = 0;
  for (int i = 0; i < type->map_count; ++i) {
    const XkbKTMapEntryRec& e = type->map[i];
    if (e.active && e.mods.mask == relevant) {
      level = e.level;
      if (type->preserve) preserve = type->preserve[i].mask;
      break;
    }
  }
  if (level >= XkbKeyGroupWidth(xkb, code, group)) return NoSymbol;
  KeySym sym = XkbKeySymEntry(xkb, code, level, group);
  const unsigned consumed = type->mods.mask & ~preserve;
  if ((mods & LockMask) && !(consumed & LockMask)) {
    KeySym lower = 0, upper = 0;
    XConvertCase(sym, &lower, &upper);
    sym = upper;
  }
  return sym;
}

}  // namespace

Result<std::unique_ptr<voice::KeyboardTyper>> XTestTyper::open(const std::string& display_name) {
  Display* dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  using R = Result<std::unique_ptr<voice::KeyboardTyper>>;
  if (!dpy) return R::failure("keyboard simulation: cannot open the X display");
  return std::unique_ptr<voice::KeyboardTyper>(std::make_unique<XTestTyper>(dpy, true));
}

XTestTyper::~XTestTyper() {
  restore_spares();
  if (owned_ && dpy_) XCloseDisplay(dpy_);
}

bool XTestTyper::tap(KeyCode code, bool shift) {
  unread_keys_ = true;
  bool ok = true;
  if (shift) ok &= XTestFakeKeyEvent(dpy_, shift_, True, CurrentTime) != 0;
  ok &= XTestFakeKeyEvent(dpy_, code, True, CurrentTime) != 0;
  ok &= XTestFakeKeyEvent(dpy_, code, False, CurrentTime) != 0;
  if (shift) ok &= XTestFakeKeyEvent(dpy_, shift_, False, CurrentTime) != 0;
  return ok;
}

// The window with the keyboard focus, or its nearest ancestor, that says in WM_PROTOCOLS it answers
// _NET_WM_PING (GTK, Qt and browser windows do); None when there is none.
Window XTestTyper::focused_ping_window() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy_, &focus, &revert);
  const Window root = DefaultRootWindow(dpy_);
  for (Window w = focus; w != None && w != PointerRoot && w != root;) {
    Atom* protocols = nullptr;
    int n = 0;
    if (XGetWMProtocols(dpy_, w, &protocols, &n)) {
      const bool pings = std::find(protocols, protocols + n, net_wm_ping_) != protocols + n;
      XFree(protocols);
      if (pings) return w;
    }
    Window r = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy_, w, &r, &parent, &children, &count)) break;
    if (children) XFree(children);
    w = parent;
  }
  return None;
}

// A receiver reads a key's character from the mapping it fetches when it gets to the event, so a
// keycode must keep its meaning until the receiver has read every key typed on it. A ping sent
// after those keys is answered once the receiver has handled everything before it; a receiver
// that does not answer pings gets the fixed pause.
void XTestTyper::wait_for_receiver() {
  XSync(dpy_, False);
  unread_keys_ = false;
  const Window target = focused_ping_window();
  if (target == None) {
    std::this_thread::sleep_for(kRemapPause);
    return;
  }
  const Window root = DefaultRootWindow(dpy_);
  // The answer goes to the root window, for those listening to its substructure.
  XSelectInput(dpy_, root, SubstructureNotifyMask);
  const long cookie = ++ping_cookie_;
  XEvent ping{};
  ping.xclient.type = ClientMessage;
  ping.xclient.window = target;
  ping.xclient.message_type = wm_protocols_;
  ping.xclient.format = 32;
  ping.xclient.data.l[0] = static_cast<long>(net_wm_ping_);
  ping.xclient.data.l[1] = cookie;
  ping.xclient.data.l[2] = static_cast<long>(target);
  XSendEvent(dpy_, target, False, NoEventMask, &ping);
  XFlush(dpy_);
  const auto until = std::chrono::steady_clock::now() + kPingAnswerWait;
  bool answered = false;
  while (!answered) {
    while (!answered && XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      answered = ev.type == ClientMessage && ev.xclient.message_type == wm_protocols_ &&
                 static_cast<Atom>(ev.xclient.data.l[0]) == net_wm_ping_ && ev.xclient.data.l[1] == cookie;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (answered || left.count() <= 0) break;
    pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()) + 1);
  }
  XSelectInput(dpy_, root, NoEventMask);
  XSync(dpy_, True);  // nothing else on this connection wants the root's events
}

// Gives the spares the characters of `wanted` (no more of them than there are spares), keeping
// those a spare has already. All of them before the keys typed on them: a receiver fetches its
// keymap when it reads its first key (plain Xlib does) and hears only of the changes made after
// its request for notifications has been read, which may be well after that fetch, so a spare
// given its character while such a receiver is reading keys would stay empty for it.
void XTestTyper::give_spares(const std::vector<KeySym>& wanted) {
  auto carried = [&](KeySym sym) {
    return std::any_of(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.sym == sym; });
  };
  std::vector<KeySym> missing;
  for (KeySym sym : wanted)
    if (!carried(sym)) missing.push_back(sym);
  if (missing.empty()) return;
  // Only once every key typed so far is read: a spare's old character may still be wanted, and a
  // receiver fetching its keymap for one of those keys would miss the change.
  if (unread_keys_) wait_for_receiver();
  auto next = spares_.begin();
  for (KeySym sym : missing) {
    while (next->sym != NoSymbol && std::find(wanted.begin(), wanted.end(), next->sym) != wanted.end()) ++next;
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(dpy_, next->code, 2, syms, 1);
    next->sym = sym;
    ++next;
  }
  XSync(dpy_, False);
}

void XTestTyper::idle() {
  if (!dpy_) return;
  if (std::any_of(spares_.begin(), spares_.end(), [](const Spare& s) { return s.sym != NoSymbol; }))
    wait_for_receiver();
  restore_spares();
}

void XTestTyper::restore_spares() {
  if (!dpy_) return;
  bool changed = false;
  for (auto& s : spares_) {
    if (s.sym == NoSymbol) continue;
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(dpy_, s.code, 2, none, 1);
    s.sym = NoSymbol;
    changed = true;
  }
  if (changed) XSync(dpy_, False);
}

Error XTestTyper::type(const std::vector<voice::TypedUnit>& units, const std::atomic<bool>* stop) {
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!dpy_ || !XTestQueryExtension(dpy_, &ev, &err, &major, &minor))
    return std::string("keyboard simulation: XTEST is not available");
  wm_protocols_ = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  net_wm_ping_ = XInternAtom(dpy_, "_NET_WM_PING", False);
  int xkb_op = 0, xkb_ev = 0, xkb_err = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
  if (!XkbQueryExtension(dpy_, &xkb_op, &xkb_ev, &xkb_err, &xkb_major, &xkb_minor))
    return std::string("keyboard simulation: XKB is not available");

  // The layout and its state as they are now: the user may have switched group or Caps Lock.
  XkbStateRec state{};
  if (XkbGetState(dpy_, XkbUseCoreKbd, &state) != Success)
    return std::string("keyboard simulation: cannot read the keyboard state");
  XkbDescPtr xkb = XkbGetMap(dpy_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!xkb) return std::string("keyboard simulation: cannot read the keyboard mapping");
  shift_ = XKeysymToKeycode(dpy_, XK_Shift_L);

  // keysym -> the key and whether Shift is pressed with it, in the current group and locks.
  std::map<KeySym, std::pair<KeyCode, bool>> layout;
  std::vector<KeyCode> free_codes;
  auto ours = [&](int code) {
    for (const auto& s : spares_)
      if (s.code == code) return true;
    return false;
  };
  for (bool shifted : {false, true}) {
    if (shifted && !shift_) break;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
      if (ours(code)) continue;
      if (!shifted && XkbKeyNumSyms(xkb, code) == 0) free_codes.push_back(static_cast<KeyCode>(code));
      KeySym sym =
          keysym_in_state(xkb, static_cast<KeyCode>(code), state.group, state.mods | (shifted ? ShiftMask : 0u));
      if (sym != NoSymbol) layout.emplace(sym, std::make_pair(static_cast<KeyCode>(code), shifted));
    }
  }
  XkbFreeKeyboard(xkb, 0, True);
  // Spare keycodes: the highest free ones (least likely to be wanted by others).
  for (auto it = free_codes.rbegin(); it != free_codes.rend() && spares_.size() < kMaxSpares; ++it)
    spares_.push_back({*it});

  const KeyCode enter = XKeysymToKeycode(dpy_, XK_Return), tab = XKeysymToKeycode(dpy_, XK_Tab);
  // The characters off the layout from units[from] on, as many different ones as there are spares.
  auto off_layout_from = [&](std::size_t from) {
    std::vector<KeySym> wanted;
    for (std::size_t i = from; i < units.size() && wanted.size() < spares_.size(); ++i) {
      if (units[i].kind != voice::TypedUnit::Kind::Char) continue;
      const KeySym sym = keysym_of(units[i].ch);
      if (!layout.count(sym) && std::find(wanted.begin(), wanted.end(), sym) == wanted.end()) wanted.push_back(sym);
    }
    return wanted;
  };
  // Decided before the first key: a text that cannot be typed to its end is not begun.
  if (spares_.empty() && std::any_of(units.begin(), units.end(), [&](const voice::TypedUnit& u) {
        return u.kind == voice::TypedUnit::Kind::Char && !layout.count(keysym_of(u.ch));
      }))
    return std::string("keyboard simulation: no free keycode to type with");
  give_spares(off_layout_from(0));
  // A spare key has no Lock in its type: under Caps Lock a receiver would upper-case it.
  const bool caps_locked = state.locked_mods & LockMask;
  bool ok = true;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto& u = units[i];
    if (stop && stop->load()) {
      XSync(dpy_, False);
      return std::string("typing stopped");
    }
    if (u.kind == voice::TypedUnit::Kind::Enter) {
      ok &= enter && tap(enter, false);
      continue;
    }
    if (u.kind == voice::TypedUnit::Kind::Tab) {
      ok &= tab && tap(tab, false);
      continue;
    }
    KeySym sym = keysym_of(u.ch);
    if (auto it = layout.find(sym); it != layout.end()) {
      ok &= tap(it->second.first, it->second.second);
      continue;
    }
    auto spare = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.sym == sym; });
    if (spare == spares_.end()) {
      // Past what the spares carry: they get the next characters, once what was typed on them is read.
      give_spares(off_layout_from(i));
      spare = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.sym == sym; });
    }
    if (spare == spares_.end()) return std::string("keyboard simulation: no free keycode to type with");
    const bool unlock = caps_locked && has_case(sym);
    if (unlock) XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, 0);
    ok &= tap(spare->code, false);
    if (unlock) XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, LockMask);
  }
  XSync(dpy_, False);
  if (!ok) return std::string("keyboard simulation: the X server refused key events");
  return std::nullopt;
}

}  // namespace kova::platform
