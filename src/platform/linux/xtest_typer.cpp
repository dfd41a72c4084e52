#include "src/platform/linux/xtest_typer.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>

#include <thread>

namespace kova::platform {

namespace {

KeySym keysym_of(char32_t c) {
  if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return c;
  return 0x01000000 | c;
}

// Long enough for every client to have read the events typed with the old mapping.
constexpr auto kRemapPause = std::chrono::milliseconds(50);
constexpr unsigned kRestoreAfterMs = 500;
constexpr std::size_t kMaxSpares = 64;

}  // namespace

XTestTyper::~XTestTyper() {
  if (restore_source_) g_source_remove(restore_source_);
  restore_spares();
}

bool XTestTyper::tap(KeyCode code, bool shift) {
  bool ok = true;
  if (shift) ok &= XTestFakeKeyEvent(dpy_, shift_, True, CurrentTime) != 0;
  ok &= XTestFakeKeyEvent(dpy_, code, True, CurrentTime) != 0;
  ok &= XTestFakeKeyEvent(dpy_, code, False, CurrentTime) != 0;
  if (shift) ok &= XTestFakeKeyEvent(dpy_, shift_, False, CurrentTime) != 0;
  return ok;
}

std::optional<KeyCode> XTestTyper::spare_for(KeySym sym) {
  for (const auto& s : spares_)
    if (s.sym == sym) return s.code;
  if (spares_.empty()) return std::nullopt;
  Spare& slot = spares_[next_spare_];
  next_spare_ = (next_spare_ + 1) % spares_.size();
  if (slot.sym != NoSymbol && slot.round == round_) {
    // Every keycode carries a character typed since the last pause: what was typed on them must
    // be read before their meaning changes. One pause frees them all.
    XSync(dpy_, False);
    std::this_thread::sleep_for(kRemapPause);
    ++round_;
  }
  KeySym syms[2] = {sym, sym};
  XChangeKeyboardMapping(dpy_, slot.code, 2, syms, 1);
  XSync(dpy_, False);
  slot.sym = sym;
  slot.round = round_;
  return slot.code;
}

void XTestTyper::restore_spares() {
  bool changed = false;
  for (auto& s : spares_) {
    if (s.sym == NoSymbol) continue;
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(dpy_, s.code, 2, none, 1);
    s.sym = NoSymbol;
    changed = true;
  }
  if (changed) XFlush(dpy_);
}

void XTestTyper::schedule_restore() {
  if (restore_source_) g_source_remove(restore_source_);
  restore_source_ = g_timeout_add(kRestoreAfterMs, [](gpointer p) -> gboolean {
    auto* self = static_cast<XTestTyper*>(p);
    self->restore_source_ = 0;
    self->restore_spares();
    return G_SOURCE_REMOVE;
  }, this);
}

std::optional<std::string> XTestTyper::type(const std::vector<voice::TypedUnit>& units) {
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!dpy_ || !XTestQueryExtension(dpy_, &ev, &err, &major, &minor))
    return std::string("keyboard simulation: XTEST is not available");

  // The layout as it is now (the user may have switched it since the last call).
  int min_code = 0, max_code = 0, per = 0;
  XDisplayKeycodes(dpy_, &min_code, &max_code);
  KeySym* map = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per);
  if (!map) return std::string("keyboard simulation: cannot read the keyboard mapping");
  layout_.clear();
  std::vector<KeyCode> free_codes;
  for (int code = min_code; code <= max_code; ++code) {
    const KeySym* syms = map + (code - min_code) * per;
    bool ours = false;
    for (const auto& s : spares_) ours |= s.code == code;
    bool empty = true;
    for (int i = 0; i < per; ++i) empty &= syms[i] == NoSymbol;
    if (empty && !ours) free_codes.push_back(static_cast<KeyCode>(code));
    if (ours) continue;
    for (int level = 0; level < 2 && level < per; ++level)
      if (syms[level] != NoSymbol) layout_.emplace(syms[level], std::make_pair(static_cast<KeyCode>(code), level));
  }
  XFree(map);
  // Spare keycodes: the highest free ones (least likely to be wanted by others).
  for (auto it = free_codes.rbegin(); it != free_codes.rend() && spares_.size() < kMaxSpares; ++it)
    spares_.push_back({*it});

  shift_ = XKeysymToKeycode(dpy_, XK_Shift_L);
  const KeyCode enter = XKeysymToKeycode(dpy_, XK_Return), tab = XKeysymToKeycode(dpy_, XK_Tab);
  bool ok = true;
  for (const auto& u : units) {
    if (u.kind == voice::TypedUnit::Kind::Enter) {
      ok &= enter && tap(enter, false);
      continue;
    }
    if (u.kind == voice::TypedUnit::Kind::Tab) {
      ok &= tab && tap(tab, false);
      continue;
    }
    KeySym sym = keysym_of(u.ch);
    if (auto it = layout_.find(sym); it != layout_.end() && (it->second.second == 0 || shift_)) {
      ok &= tap(it->second.first, it->second.second == 1);
      continue;
    }
    auto code = spare_for(sym);
    if (!code) return std::string("keyboard simulation: no free keycode to type with");
    ok &= tap(*code, false);
  }
  XSync(dpy_, False);
  schedule_restore();
  if (!ok) return std::string("keyboard simulation: the X server refused key events");
  return std::nullopt;
}

}  // namespace kova::platform
