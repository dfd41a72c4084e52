/*
 * Turns shortcut text into X key grabs on the root window and reports their presses and releases
 * to a handler. Registering parses the text, maps the keysym to a keycode, installs the GDK event
 * filter on first use and then grabs; from there key events run from the filter through on_key,
 * which looks them up in grabs_. A shortcut enters that map only once its grabs have succeeded,
 * and unregistering takes it out.
 */
#include "src/platform/linux/x11_global_shortcuts.h"

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cctype>

namespace kova::platform {

namespace {

std::string trim_lower(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  std::string t = b == std::string::npos ? "" : s.substr(b, e - b + 1);
  // tolower is undefined for a negative char, so the value goes through unsigned char first.
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The lock-like modifiers a grab must ignore: Caps Lock and Num Lock (Mod2 on common layouts).
constexpr unsigned kIgnored[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// The modifiers that tell shortcuts apart. Lock bits are left out: Ctrl+V with Num Lock on arrives
// with state 0x14 and is compared as 0x04, which is ControlMask.
constexpr unsigned kRelevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type == KeyPress || ev->type == KeyRelease)
    static_cast<X11GlobalShortcuts*>(self)->on_key(ev->xkey.keycode, ev->xkey.state, ev->type == KeyPress);
  // The event is only observed here; GDK goes on handling it.
  return GDK_FILTER_CONTINUE;
}

Display* xdisplay() {
  GdkDisplay* d = gdk_display_get_default();
  // Null also when GDK runs on another backend, such as Wayland.
  return d && GDK_IS_X11_DISPLAY(d) ? gdk_x11_display_get_xdisplay(d) : nullptr;
}

// "f1" to "f24" as their number; 0 for anything else (a long digit run is never a number here).
int function_key_number(const std::string& t) {
  // At most two digits get through, so the atoi below cannot overflow; the caller checks the range
  // 1 to 24.
  if (t.size() < 2 || t.size() > 3 || t[0] != 'f' || t.find_first_not_of("0123456789", 1) != std::string::npos)
    return 0;
  return std::atoi(t.c_str() + 1);
}

}  // namespace

X11GlobalShortcuts::X11GlobalShortcuts(Handler handler) : handler_(std::move(handler)) {}

X11GlobalShortcuts::~X11GlobalShortcuts() {
  // GDK finds the filter by function and data pointer together, so both must match the call that
  // added it. Left installed, it would be called with a destroyed object.
  if (filter_installed_) gdk_window_remove_filter(gdk_get_default_root_window(), filter, this);
}

Result<X11GlobalShortcuts::Parsed> X11GlobalShortcuts::parse(const std::string& shortcut) {
  using R = Result<Parsed>;
  Parsed p;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = shortcut.find('+', start);
    // raw keeps its letter case because XStringToKeysym matches names exactly and the error text
    // quotes it.
    std::string raw = trim(shortcut.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    std::string t = trim_lower(raw);
    if (t == "ctrl" || t == "control" || t == "cmdorctrl" || t == "commandorcontrol")
      p.modifiers |= ControlMask;
    else if (t == "alt" || t == "option")
      p.modifiers |= Mod1Mask;
    else if (t == "shift")
      p.modifiers |= ShiftMask;
    else if (t == "super" || t == "meta" || t == "cmd" || t == "command")
      p.modifiers |= Mod4Mask;
    else {
      // "Ctrl+" ends here, as the piece after its last plus is empty.
      if (t.empty()) return R::failure("invalid shortcut: " + shortcut);
      if (p.keysym) return R::failure("shortcut has more than one key: " + shortcut);
      unsigned sym = NoSymbol;
      // For ASCII letters and digits the keysym equals the character code, so "V" and "KeyV" both
      // give 0x76, XK_v.
      if (t.size() == 1 && std::isalnum(static_cast<unsigned char>(t[0])))
        sym = static_cast<unsigned char>(t[0]);
      else if (t.size() == 4 && t.compare(0, 3, "key") == 0 && std::isalpha(static_cast<unsigned char>(t[3])))
        sym = static_cast<unsigned char>(t[3]);
      else if (t.size() == 6 && t.compare(0, 5, "digit") == 0 && std::isdigit(static_cast<unsigned char>(t[5])))
        sym = static_cast<unsigned char>(t[5]);
      else if (t == "esc" || t == "escape")
        sym = XK_Escape;
      else if (t == "space")
        sym = XK_space;
      else if (t == "enter" || t == "return")
        sym = XK_Return;
      else if (t == "tab")
        sym = XK_Tab;
      else if (t == "backspace")
        sym = XK_BackSpace;
      else if (t == "delete")
        sym = XK_Delete;
      else if (int n = function_key_number(t); n >= 1 && n <= 24)
        sym = XK_F1 + static_cast<unsigned>(n) - 1;
      else
        sym = XStringToKeysym(raw.c_str());
      if (sym == NoSymbol) return R::failure("unknown key in shortcut: " + raw);
      p.keysym = sym;
    }
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  if (!p.keysym) return R::failure("shortcut has no key: " + shortcut);
  return p;
}

Error X11GlobalShortcuts::parse_error(const std::string& shortcut) {
  auto r = parse(shortcut);
  if (!r) return r.error;
  return std::nullopt;
}

Error X11GlobalShortcuts::register_shortcut(const std::string& shortcut) {
  auto r = parse(shortcut);
  if (!r) return r.error;
  Parsed p = *r.value;
  Display* dpy = xdisplay();
  if (!dpy) return std::string("global shortcuts need an X11 display");
  // Registering the same text again succeeds without a second grab.
  if (grabs_.count(shortcut)) return std::nullopt;
  KeyCode code = XKeysymToKeycode(dpy, p.keysym);
  if (!code) return "the key of the shortcut is not on this keyboard: " + shortcut;
  // Installed on first need, so that building the object and parsing work without a display.
  if (!filter_installed_) {
    gdk_window_add_filter(gdk_get_default_root_window(), filter, this);
    filter_installed_ = true;
  }
  GdkDisplay* gdisplay = gdk_display_get_default();
  Window root = DefaultRootWindow(dpy);
  // A grab held by another client comes back as an asynchronous BadAccess error, which would end
  // the process without the trap. The XSync makes the server answer before the trap is popped and
  // read.
  gdk_x11_display_error_trap_push(gdisplay);
  // The server matches the modifier state exactly, so each lock combination needs its own grab:
  // Ctrl+V is grabbed with 0x04, 0x06, 0x14 and 0x16.
  for (unsigned extra : kIgnored) XGrabKey(dpy, code, p.modifiers | extra, root, False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  if (gdk_x11_display_error_trap_pop(gdisplay)) {
    // Some of the four grabs may have succeeded, so all are released; this affects only grabs of
    // our own connection.
    for (unsigned extra : kIgnored) XUngrabKey(dpy, code, p.modifiers | extra, root);
    XFlush(dpy);
    return "shortcut is already taken by another program: " + shortcut;
  }
  grabs_[shortcut] = Grab{shortcut, code, p.modifiers, p.keysym == XK_Escape};
  return std::nullopt;
}

Error X11GlobalShortcuts::unregister_shortcut(const std::string& shortcut) {
  auto it = grabs_.find(shortcut);
  if (it == grabs_.end()) return "shortcut is not registered: " + shortcut;
  if (Display* dpy = xdisplay()) {
    GdkDisplay* gdisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdisplay);
    for (unsigned extra : kIgnored)
      XUngrabKey(dpy, it->second.keycode, it->second.modifiers | extra, DefaultRootWindow(dpy));
    XSync(dpy, False);
    // Errors are dropped because the entry is erased whatever the server answers.
    gdk_x11_display_error_trap_pop_ignored(gdisplay);
  }
  grabs_.erase(it);
  return std::nullopt;
}

// A key event that matches no entry ends the loop without calling the handler.
void X11GlobalShortcuts::on_key(unsigned keycode, unsigned state, bool pressed) {
  for (const auto& [text, g] : grabs_) {
    if (g.keycode != keycode) continue;
    // While the grab is active, releasing a modifier first still ends the shortcut: releases
    // match by key alone.
    if (pressed && (state & kRelevant) != g.modifiers) continue;
    handler_(text, g.escape, pressed);
    return;
  }
}

}  // namespace kova::platform
