/*
 * Turns hotkey text into key codes, and raw key events into press, release and cancel messages.
 * Parsing cuts the text at each plus sign and maps the pieces one by one, stopping at the first it
 * can't map. The event rules keep the set of held keys and compare it with the combination in the
 * shared state, which other threads may replace through the register, set and disable functions.
 * Keys and target have separate mutexes, and no function here holds both at once. The flags are
 * atomics, read at the start of an event.
 */
#include "src/voice/hotkey.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace kova::voice {

namespace {

// Lower-cases byte by byte; the cast to unsigned char is needed because tolower is undefined for
// negative char values.
std::string trim_lower(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Names are stored in lower case because token_key receives lower-cased text. Plain modifier names
// mean the left key; the right-hand names are absent, so they fail inside a longer combination.
const std::map<std::string, Key>& named_keys() {
  static const std::map<std::string, Key> table = [] {
    using namespace keys;
    // clang-format off
    std::map<std::string, Key> m = {
        {"ctrl", LeftControl}, {"control", LeftControl}, {"cmdorctrl", LeftControl},
        {"commandorcontrol", LeftControl}, {"alt", LeftAlt}, {"option", LeftAlt}, {"shift", LeftShift},
        {"super", LeftSuper}, {"meta", LeftSuper}, {"cmd", LeftSuper}, {"command", LeftSuper},
        {"escape", Escape}, {"return", Enter}, {"enter", Enter}, {"tab", Tab}, {"space", Space},
        {"backspace", Backspace}, {"delete", Delete}, {"insert", Insert}, {"home", Home}, {"end", End},
        {"pageup", PageUp}, {"pagedown", PageDown}, {"arrowup", Up}, {"arrowdown", Down}, {"arrowleft", Left},
        {"arrowright", Right}, {"capslock", CapsLock}, {"numlock", NumLock}, {"scrolllock", ScrollLock},
        {"pause", Pause}, {"printscreen", PrintScreen}, {"backquote", Backquote},
    };
    // clang-format on
    for (int i = 1; i <= 12; ++i) m["f" + std::to_string(i)] = static_cast<Key>(F1 + i - 1);
    return m;
  }();
  return table;
}

Result<Key> letter(char c) {
  using R = Result<Key>;
  char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Letter codes run in alphabetical order from A: 'v' is 21 places after 'a', so 0x41 + 21 =
  // 0x56.
  if (l >= 'a' && l <= 'z') return static_cast<Key>(keys::A + (l - 'a'));
  return R::failure("unknown letter: " + std::string(1, c));
}

Result<Key> token_key(const std::string& t) {
  using R = Result<Key>;
  // The table goes first, so "f9" is a function key while a lone "f" falls through to the letter
  // rule.
  if (auto it = named_keys().find(t); it != named_keys().end()) return it->second;
  if (t.size() == 4 && t.compare(0, 3, "key") == 0 && is_ascii(t[3])) return letter(t[3]);
  // A bare digit also lands here and is refused as an unknown letter; digits need the "digit1"
  // form.
  if (t.size() == 1 && is_ascii(t[0])) return letter(t[0]);
  if (t.size() == 6 && t.compare(0, 5, "digit") == 0 && is_ascii(t[5])) {
    if (t[5] >= '0' && t[5] <= '9') return static_cast<Key>(keys::Digit0 + (t[5] - '0'));
    return R::failure("unknown digit: " + std::string(1, t[5]));
  }
  return R::failure("unknown key: " + t);
}

}  // namespace

Result<Combination> parse_hotkey(std::string_view text) {
  std::string whole = trim_lower(text);
  if (whole == "rightcontrol") return Combination{keys::RightControl};
  if (whole == "rightshift") return Combination{keys::RightShift};
  if (whole == "rightalt") return Combination{keys::RightAlt};
  if (whole == "rightsuper") return Combination{keys::RightSuper};
  if (whole == "fn") return Result<Combination>::failure("Fn key is not available on this platform");

  Combination combo;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    // A trailing plus leaves an empty last piece: for "alt+" start becomes 4, the text's length,
    // and token_key refuses the empty string.
    std::string_view piece = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    auto k = token_key(trim_lower(piece));
    if (!k) return Result<Combination>::failure(k.error);
    combo.push_back(*k.value);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return combo;
}

void register_hotkey_target(HotkeyListenerShared& l, MessageSender target, Combination keys) {
  {
    std::lock_guard<std::mutex> lock(l.target_mu);
    l.target = std::move(target);
  }
  {
    std::lock_guard<std::mutex> lock(l.keys_mu);
    l.keys = std::move(keys);
  }
  // Must precede lifting the pause, so that a paused listener's first accepted event starts with
  // no keys held from before.
  l.reset_keys->store(true);
  l.listener_paused.store(false);
}

void set_hotkey_keys(HotkeyListenerShared& l, Combination keys) {
  std::lock_guard<std::mutex> lock(l.keys_mu);
  l.keys = std::move(keys);
}

void disable_hotkey_listener(HotkeyListenerShared& l) {
  // Pausing comes first so that new events are dropped while the rest is cleared; an event already
  // past that check finds no target once it is reset.
  l.listener_paused.store(true);
  {
    std::lock_guard<std::mutex> lock(l.target_mu);
    l.target.reset();
  }
  {
    std::lock_guard<std::mutex> lock(l.keys_mu);
    l.keys.reset();
  }
  l.voice_active->store(false);
  l.reset_keys->store(false);
  l.injecting->store(false);
}

void HotkeyEventRules::send(CoordinatorMessage cmd) {
  std::lock_guard<std::mutex> lock(shared_.target_mu);
  if (shared_.target) shared_.target->send(std::move(cmd));
}

// Locks keys_mu itself, so the caller must not hold it. An empty combination would count as
// complete on every press; parse_hotkey returns at least one key.
bool HotkeyEventRules::completes() const {
  std::lock_guard<std::mutex> lock(shared_.keys_mu);
  // A combination holding Escape never completes: Escape only cancels.
  return shared_.keys && std::find(shared_.keys->begin(), shared_.keys->end(), keys::Escape) == shared_.keys->end() &&
         std::all_of(shared_.keys->begin(), shared_.keys->end(), [&](Key k) { return held_.count(k) != 0; });
}

void HotkeyEventRules::handle(const KeyEvent& e) {
  // Dropped events leave reset_keys untouched, so a pending reset waits for the first event let
  // through.
  if (shared_.listener_paused.load() || shared_.injecting->load()) return;
  if (shared_.reset_keys->exchange(false)) {
    held_.clear();
    combo_active_ = false;
  }
  if (e.down) {
    held_.insert(e.key);
    if (e.key == keys::Escape) {
      if (shared_.voice_active->load()) send(CoordinatorMessage::cancel());
      return;
    }
    bool complete = !combo_active_ && completes();
    if (complete && keys_down_) {
      // Only now is a stale key harmful: drop the ones that are up in truth, then judge again.
      if (auto down = keys_down_()) {
        // The key of this event is kept even if the real state lacks it; any other key not really
        // down is erased.
        for (auto it = held_.begin(); it != held_.end();)
          it = (*it != e.key && !down->count(*it)) ? held_.erase(it) : std::next(it);
        complete = completes();
      }
    }
    if (complete && !combo_active_) {
      combo_active_ = true;
      send(CoordinatorMessage::hotkey(true, std::chrono::steady_clock::now()));
    }
  } else {
    held_.erase(e.key);
    if (!combo_active_) return;
    bool broken = false;
    {
      std::lock_guard<std::mutex> lock(shared_.keys_mu);
      // Tests the current keys, so after a change during a hold, the next key release ends the
      // hold if the new combination isn't fully held.
      broken = shared_.keys &&
               std::any_of(shared_.keys->begin(), shared_.keys->end(), [&](Key k) { return held_.count(k) == 0; });
    }
    if (broken) {
      combo_active_ = false;
      send(CoordinatorMessage::hotkey(false));
    }
  }
}

}  // namespace kova::voice
