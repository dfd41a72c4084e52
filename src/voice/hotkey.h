#pragma once
// Hotkey strings and the key-event rules of the global dictation hotkey. Keys are physical key
// positions, named by the virtual-key codes the settings page's key names stand for; the platform
// listener translates its own key codes into these.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/lib/result.h"
#include "src/voice/coordinator_messages.h"

namespace kova::voice {

using Key = std::uint16_t;

namespace keys {
inline constexpr Key Backspace = 0x08, Tab = 0x09, Enter = 0x0D, Pause = 0x13, CapsLock = 0x14, Escape = 0x1B,
                     Space = 0x20, PageUp = 0x21, PageDown = 0x22, End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26,
                     Right = 0x27, Down = 0x28, PrintScreen = 0x2C, Insert = 0x2D, Delete = 0x2E, Digit0 = 0x30,
                     A = 0x41, LeftSuper = 0x5B, RightSuper = 0x5C, F1 = 0x70, NumLock = 0x90, ScrollLock = 0x91,
                     LeftShift = 0xA0, RightShift = 0xA1, LeftControl = 0xA2, RightControl = 0xA3, LeftAlt = 0xA4,
                     RightAlt = 0xA5, Backquote = 0xC0;
}  // namespace keys

using Combination = std::vector<Key>;

// The combination of a hotkey string, or the error text that refuses it.
Result<Combination> parse_hotkey(std::string_view text);

struct KeyEvent {
  Key key = 0;
  bool down = true;
};

// Shared between the listener's event thread, the voice commands and the coordinator.
struct HotkeyListenerShared {
  std::mutex keys_mu;
  std::optional<Combination> keys;
  std::mutex target_mu;
  std::optional<MessageSender> target;
  std::atomic<bool> listener_paused{true};
  std::shared_ptr<std::atomic<bool>> voice_active = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> reset_keys = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> injecting = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> listener_alive{true};
  std::atomic<std::uint64_t> key_events_read{0};  // raw key events read from the server so far
};

// Target, keys, reset, pause lifted, in that order.
void register_hotkey_target(HotkeyListenerShared& l, MessageSender target, Combination keys);
// Replaces the keys; held keys and the active combination stay.
void set_hotkey_keys(HotkeyListenerShared& l, Combination keys);
// Paused, no target, no keys, the three shared flags cleared.
void disable_hotkey_listener(HotkeyListenerShared& l);

// The rules applied to every key event, on the listener's event thread only.
class HotkeyEventRules {
 public:
  // The keys really down now, or none when that cannot be told consistently with the events
  // handled so far (more are waiting). A release the listener never saw must not leave a key held.
  using KeysDown = std::function<std::optional<std::set<Key>>()>;
  explicit HotkeyEventRules(HotkeyListenerShared& shared, KeysDown keys_down = nullptr)
      : shared_(shared), keys_down_(std::move(keys_down)) {}
  void handle(const KeyEvent& e);
  const std::set<Key>& held() const { return held_; }

 private:
  void send(CoordinatorMessage cmd);
  bool completes() const;
  HotkeyListenerShared& shared_;
  KeysDown keys_down_;
  std::set<Key> held_;
  bool combo_active_ = false;
};

}  // namespace kova::voice
