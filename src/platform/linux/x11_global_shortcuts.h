#pragma once
// The global-shortcut service on X11: passive key grabs on the root window of GDK's display,
// their presses and releases seen by a GDK event filter. Main thread only.
//
// A shortcut is modifiers and one key joined by "+": ctrl (control, cmdorctrl, commandorcontrol),
// alt (option), shift, super (meta, cmd, command), and a key such as "V", "KeyV", "Digit1", "F9",
// "Space", "Escape" or any X keysym name; letter case does not matter.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "src/lib/result.h"
#include "src/voice/shortcut_voice.h"

namespace kova::platform {

class X11GlobalShortcuts : public voice::GlobalShortcuts {
 public:
  // Called on the main thread for every press and release of a registered shortcut.
  using Handler = std::function<void(const std::string& shortcut, bool escape, bool pressed)>;
  explicit X11GlobalShortcuts(Handler handler);
  ~X11GlobalShortcuts() override;

  Error parse_error(const std::string& shortcut) override;
  Error register_shortcut(const std::string& shortcut) override;
  Error unregister_shortcut(const std::string& shortcut) override;

  struct Parsed {
    unsigned keysym = 0;
    unsigned modifiers = 0;
  };
  // The keysym and modifier mask of a shortcut, or the error text.
  static Result<Parsed> parse(const std::string& shortcut);

  void on_key(unsigned keycode, unsigned state, bool pressed);

 private:
  struct Grab {
    std::string text;
    unsigned keycode = 0;
    unsigned modifiers = 0;
    bool escape = false;
  };
  Handler handler_;
  std::map<std::string, Grab> grabs_;  // by shortcut text
  bool filter_installed_ = false;
};

}  // namespace kova::platform
