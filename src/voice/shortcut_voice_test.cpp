/*
 * Tests the press handling and the shortcut registration against in-memory fakes. Log records
 * notch updates and voice commands in one list, so the order between the two kinds is checked as
 * well. FakeShortcuts keeps a set of registered texts that shows what the service would still hold
 * after each step. Press times are passed in where the debounce matters, so no test has to sleep.
 */
#include "src/voice/shortcut_voice.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kova::voice {
namespace {

using namespace std::chrono_literals;

// Parsing and registering fail separately: a text that is empty or ends in '+' does not parse,
// while "taken" parses but cannot be registered.
struct FakeShortcuts : GlobalShortcuts {
  std::set<std::string> registered;
  Error parse_error(const std::string& s) override {
    if (s.empty() || s.back() == '+') return "invalid shortcut: " + s;
    return std::nullopt;
  }
  Error register_shortcut(const std::string& s) override {
    if (s == "taken") return std::string("shortcut taken: taken");
    registered.insert(s);
    return std::nullopt;
  }
  Error unregister_shortcut(const std::string& s) override {
    // erase() returns 0 for an unknown text, so unregistering twice is an error here.
    if (!registered.erase(s)) return "not registered: " + s;
    return std::nullopt;
  }
};

struct Log : ShortcutVoiceHost {
  std::vector<std::string> seen;
  void notch_update(const std::string& type) override { seen.push_back("notch:" + type); }
  void voice_command(const std::string& action) override { seen.push_back(action); }
};

using Seen = std::vector<std::string>;

TEST(ShortcutVoice, PressesToggleWithAThreeHundredMillisecondDebounce) {
  VoiceHotkeyState s;
  Log log;
  // A new state counts its creation as the last press, so all times are measured from there.
  auto t0 = s.last_press;
  on_voice_shortcut(s, log, false, true, t0 + 100ms);  // too soon after start-up
  EXPECT_EQ(log.seen, Seen{});
  on_voice_shortcut(s, log, false, true, t0 + 400ms);
  on_voice_shortcut(s, log, false, false, t0 + 450ms);  // releases are ignored
  on_voice_shortcut(s, log, false, true, t0 + 600ms);   // 200 ms later: ignored
  EXPECT_EQ(log.seen, (Seen{"notch:voice_recording", "start"}));
  on_voice_shortcut(s, log, false, true, t0 + 700ms);  // 300 ms after the accepted one
  EXPECT_EQ(log.seen, (Seen{"notch:voice_recording", "start", "stop"}));
  EXPECT_FALSE(s.recording);
  EXPECT_TRUE(s.processing);
  on_voice_shortcut(s, log, false, true, t0 + 1200ms);  // processing: nothing
  // Escape during processing sends nothing either, as there is no recording left to cancel.
  on_voice_shortcut(s, log, true, true, t0 + 1210ms);
  EXPECT_EQ(log.seen.size(), 3u);
  sync_voice_state(s, false, false);  // the page reports the end
  // The press at 1200 ms did nothing but still moved last_press, so this one is 400 ms after it
  // and passes the debounce.
  on_voice_shortcut(s, log, false, true, t0 + 1600ms);
  EXPECT_EQ(log.seen.back(), "start");
}

TEST(ShortcutVoice, EscapeCancelsOnlyARecording) {
  VoiceHotkeyState s;
  Log log;
  // These calls use the real clock, moments after the state was made; that works because Escape is
  // not debounced.
  on_voice_shortcut(s, log, true, true);  // not recording
  EXPECT_EQ(log.seen, Seen{});
  sync_voice_state(s, true, false);
  on_voice_shortcut(s, log, true, false);  // release
  on_voice_shortcut(s, log, true, true);
  EXPECT_EQ(log.seen, (Seen{"notch:voice_cancelled", "cancel"}));
  EXPECT_FALSE(s.recording);
}

TEST(ShortcutVoice, Registration) {
  VoiceHotkeyState s;
  FakeShortcuts g;
  EXPECT_EQ(register_global_voice_hotkey(s, g, "ctrl+space"), std::nullopt);
  EXPECT_EQ(g.registered, std::set<std::string>{"ctrl+space"});
  EXPECT_EQ(register_global_voice_hotkey(s, g, "alt+v"), std::nullopt);
  EXPECT_EQ(g.registered, std::set<std::string>{"alt+v"});
  // A text that does not parse leaves no voice shortcut, even though one was registered.
  EXPECT_EQ(register_global_voice_hotkey(s, g, "alt+"), "invalid shortcut: alt+");
  EXPECT_TRUE(g.registered.empty());
  EXPECT_EQ(s.registered_shortcut, std::nullopt);
  EXPECT_EQ(register_global_voice_hotkey(s, g, "taken"), "shortcut taken: taken");
  // Nothing is registered after the failure above, so the service is not called; the fake would
  // have returned an error.
  EXPECT_EQ(unregister_global_voice_hotkey(s, g), std::nullopt);
  EXPECT_EQ(register_voice_cancel_hotkey(g), std::nullopt);
  EXPECT_TRUE(g.registered.count("Escape"));
  unregister_voice_cancel_hotkey(g);
  unregister_voice_cancel_hotkey(g);  // without a registration: fine
  EXPECT_TRUE(g.registered.empty());
}

}  // namespace
}  // namespace kova::voice
