#pragma once
// Synthetic typing on X11 with XTest. Each character is typed on the key (and Shift) that gives
// it in the keyboard's current XKB state (the active layout group, Caps Lock, Num Lock); a
// character the active group lacks is typed on a spare keycode that is given its keysym for the
// time of the typing and cleared again by idle(), once the focused window has read what was typed.
#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "src/lib/result.h"
#include "src/voice/text_injection.h"

namespace kova::platform {

class XTestTyper : public voice::KeyboardTyper {
 public:
  // `dpy` is used only on the calling thread; with `owned` it is closed with the typer.
  explicit XTestTyper(Display* dpy, bool owned = false) : dpy_(dpy), owned_(owned) {}
  // A connection of its own, for a typer that runs on a thread of its own.
  static Result<std::unique_ptr<voice::KeyboardTyper>> open(const std::string& display_name);
  ~XTestTyper() override;
  Error type(const std::vector<voice::TypedUnit>& units, const std::atomic<bool>* stop = nullptr) override;
  void idle() override;

 private:
  struct Spare {
    KeyCode code;
    KeySym sym = NoSymbol;
  };
  bool tap(KeyCode code, bool shift);
  void give_spares(const std::vector<KeySym>& wanted);
  Window focused_ping_window();
  void wait_for_receiver();
  void restore_spares();

  Display* dpy_;
  bool owned_;
  std::vector<Spare> spares_;
  bool unread_keys_ = false;  // keys typed since the receiver last answered
  KeyCode shift_ = 0;
  Atom wm_protocols_ = None;
  Atom net_wm_ping_ = None;
  long ping_cookie_ = 0;
};

}  // namespace kova::platform
