#pragma once
// Synthetic typing on X11 with XTest. Characters the keyboard layout has are typed on their own
// keys; the others on spare keycodes that are given the character's keysym for the time of the
// typing and cleared again shortly after.
#include <X11/Xlib.h>

#include <map>
#include <vector>

#include "src/voice/text_injection.h"

namespace kova::platform {

class XTestTyper : public voice::KeyboardTyper {
 public:
  // `dpy` is the main thread's connection; every call runs on the main thread.
  explicit XTestTyper(Display* dpy) : dpy_(dpy) {}
  ~XTestTyper() override;
  std::optional<std::string> type(const std::vector<voice::TypedUnit>& units) override;

 private:
  struct Spare {
    KeyCode code;
    KeySym sym = NoSymbol;
    unsigned round = 0;  // the pause after which it was given `sym`
  };
  bool tap(KeyCode code, bool shift);
  std::optional<KeyCode> spare_for(KeySym sym);
  void restore_spares();
  void schedule_restore();

  Display* dpy_;
  std::vector<Spare> spares_;
  std::size_t next_spare_ = 0;
  unsigned round_ = 1;
  std::map<KeySym, std::pair<KeyCode, int>> layout_;  // keysym -> keycode, level (0 or 1)
  KeyCode shift_ = 0;
  unsigned restore_source_ = 0;
};

}  // namespace kova::platform
