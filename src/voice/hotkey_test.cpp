/*
 * Checks hotkey parsing against tables of accepted and refused strings, then drives the event
 * rules with hand-made key events. Most event tests use a rig that registers a combination, feeds
 * presses and releases on the test's own thread and reads back the queued messages as a short
 * string. No listener or coordinator runs, so the tests set the shared flags themselves. One test
 * supplies its own view of the real key state to cover releases the rules never received.
 */
#include "src/voice/hotkey.h"

#include <gtest/gtest.h>

namespace kova::voice {
namespace {

using namespace keys;

// Compares whole vectors, so the order of the text and repeated keys must survive parsing: three
// names for Control give LeftControl three times.
TEST(ParseHotkey, AcceptedStrings) {
  struct Case {
    const char* text;
    Combination keys;
  };
  // Letters, digits and function keys are offsets from a base code: v is 0x41 + 21 = 0x56, f9 is
  // 0x70 + 8 = 0x78 and digit1 is 0x30 + 1 = 0x31.
  const Case cases[] = {
      {"alt+shift+v", {LeftAlt, LeftShift, 0x56}},
      {"Alt + Shift + V", {LeftAlt, LeftShift, 0x56}},
      {"shift+alt+KeyV", {LeftShift, LeftAlt, 0x56}},
      {"control+alt+KeyR", {LeftControl, LeftAlt, 0x52}},
      {"shift+super+F9", {LeftShift, LeftSuper, 0x78}},
      {"RightAlt", {RightAlt}},
      {"  rightcontrol ", {RightControl}},
      {"rightshift", {RightShift}},
      {"RIGHTSUPER", {RightSuper}},
      {"alt+digit1", {LeftAlt, 0x31}},
      {"ctrl+cmdorctrl+commandorcontrol", {LeftControl, LeftControl, LeftControl}},
      {"option+meta+cmd+command", {LeftAlt, LeftSuper, LeftSuper, LeftSuper}},
      {"escape+return+enter+tab+space+backspace", {Escape, Enter, Enter, Tab, Space, Backspace}},
      {"delete+insert+home+end+pageup+pagedown", {Delete, Insert, Home, End, PageUp, PageDown}},
      {"arrowup+arrowdown+arrowleft+arrowright", {Up, Down, Left, Right}},
      {"capslock+numlock+scrolllock+pause+printscreen", {CapsLock, NumLock, ScrollLock, Pause, PrintScreen}},
      {"backquote+f1+f12+digit0+keyz+a", {Backquote, 0x70, 0x7B, 0x30, 0x5A, 0x41}},
  };
  for (const auto& c : cases) {
    auto r = parse_hotkey(c.text);
    // Must be an ASSERT, because the next line dereferences the value.
    ASSERT_TRUE(r) << c.text << ": " << r.error;
    EXPECT_EQ(*r.value, c.keys) << c.text;
  }
}

// The error names the first piece that fails, trimmed and in lower case. "alt++v" fails on the
// empty piece between the two plus signs, before v is looked at.
TEST(ParseHotkey, RefusedStrings) {
  const std::pair<const char*, const char*> cases[] = {
      {"fn", "Fn key is not available on this platform"},
      {" FN ", "Fn key is not available on this platform"},
      {"alt+", "unknown key: "},
      {"alt++v", "unknown key: "},
      {"", "unknown key: "},
      {"alt+1", "unknown letter: 1"},
      {"ctrl+key1", "unknown letter: 1"},
      {"alt+digitx", "unknown digit: x"},
      {"rightalt+v", "unknown key: rightalt"},
      {"alt+Minus", "unknown key: minus"},
      {"alt+equal", "unknown key: equal"},
      {"alt+comma", "unknown key: comma"},
      {"alt+period", "unknown key: period"},
      {"alt+slash", "unknown key: slash"},
      {"alt+semicolon", "unknown key: semicolon"},
      {"alt+quote", "unknown key: quote"},
      {"alt+backslash", "unknown key: backslash"},
      {"alt+BracketLeft", "unknown key: bracketleft"},
      {"alt+bracketright", "unknown key: bracketright"},
      {"alt+F13", "unknown key: f13"},
      {"alt+f24", "unknown key: f24"},
      {"alt+Numpad1", "unknown key: numpad1"},
      {"alt+é", "unknown key: é"},
      {"shift+bogus+v", "unknown key: bogus"},
  };
  for (const auto& [text, error] : cases) {
    auto r = parse_hotkey(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error, error) << text;
  }
}

// The hotkey text must parse, since its value is dereferenced unchecked. The rules get no view of
// the real key state, so the held set alone decides. Registering leaves a reset pending, which the
// first accepted event consumes.
struct Rig {
  HotkeyListenerShared shared;
  std::shared_ptr<MessageQueue> q = std::make_shared<MessageQueue>();
  HotkeyEventRules rules{shared};
  explicit Rig(const char* hotkey = "alt+shift+v") {
    register_hotkey_target(shared, MessageSender(q), *parse_hotkey(hotkey).value);
  }
  void down(Key k) { rules.handle({k, true}); }
  void up(Key k) { rules.handle({k, false}); }
  // The commands sent so far, as text: "+" press, "-" release, "x" cancel.
  std::string sent() {
    std::string out;
    // Draining empties the queue, so each call reports only what was sent since the call before.
    while (auto c = q->pop_for(std::chrono::milliseconds(0))) {
      if (c->kind == CoordinatorMessage::Kind::Hotkey)
        out += c->pressed ? "+" : "-";
      else if (c->kind == CoordinatorMessage::Kind::Cancel)
        out += "x";
      else
        out += "?";
    }
    return out;
  }
};

// Letters counted from A: 0x41 + 21 and 0x41 + 1.
constexpr Key V = 0x56, B = 0x42;

TEST(HotkeyEvents, OnePressAndOneReleasePerHold) {
  Rig r;
  r.down(LeftAlt);
  r.down(LeftShift);
  r.down(V);
  for (int i = 0; i < 5; ++i) r.down(V);  // auto-repeat
  EXPECT_EQ(r.sent(), "+");
  // Losing Shift breaks the combination and sends the release; the two later releases find it
  // inactive and send nothing.
  r.up(LeftShift);
  r.up(V);
  r.up(LeftAlt);
  EXPECT_EQ(r.sent(), "-");
}

TEST(HotkeyEvents, OtherHeldKeysDoNotPreventTheMatch) {
  Rig r;
  r.down(B);
  r.down(LeftShift);
  r.down(LeftAlt);
  r.down(V);
  EXPECT_EQ(r.sent(), "+");
  // This release does run the check for a broken combination, but Alt, Shift and V are all still
  // held.
  r.up(B);  // not part of the combination
  EXPECT_EQ(r.sent(), "");
}

TEST(HotkeyEvents, EscapeCancelsOnlyWhileActive) {
  Rig r;
  r.down(Escape);
  r.up(Escape);
  EXPECT_EQ(r.sent(), "");
  r.shared.voice_active->store(true);
  r.down(Escape);
  EXPECT_EQ(r.sent(), "x");
}

TEST(HotkeyEvents, CombinationWithEscapeNeverMatches) {
  for (const char* text : {"escape", "shift+escape"}) {
    Rig r(text);
    r.down(LeftShift);
    r.down(Escape);
    r.up(Escape);
    r.down(Escape);
    // The Escape presses return before any matching. This Shift press, made with Escape held, does
    // reach the match with every key down, so only the rule against Escape in a combination stops
    // it.
    r.down(LeftShift);
    EXPECT_EQ(r.sent(), "") << text;
  }
}

TEST(HotkeyEvents, LeftAndRightModifiersAreDifferentKeys) {
  Rig left("control+v");
  left.down(RightControl);
  left.down(V);
  EXPECT_EQ(left.sent(), "");
  // LeftControl stays held through the rest of this case and affects neither the press nor the
  // release of the right key.
  Rig right("rightcontrol");
  right.down(LeftControl);
  EXPECT_EQ(right.sent(), "");
  right.down(RightControl);
  EXPECT_EQ(right.sent(), "+");
  right.up(RightControl);
  EXPECT_EQ(right.sent(), "-");
}

TEST(HotkeyEvents, PausedAndInjectingSeeNothing) {
  Rig r;
  r.shared.injecting->store(true);
  r.down(LeftAlt);
  r.down(LeftShift);
  r.down(V);
  EXPECT_EQ(r.sent(), "");
  // Dropped events must not enter the held set either, or they could complete a combination later.
  EXPECT_TRUE(r.rules.held().empty());
  r.shared.injecting->store(false);
  disable_hotkey_listener(r.shared);
  r.down(LeftAlt);
  EXPECT_EQ(r.sent(), "");
}

// Releases the listener never saw (keys let go while injecting, paused or under another
// client's grab) leave keys in the held set; the real key state decides when they matter.
TEST(HotkeyEvents, AMissedReleaseNeverCompletesTheCombination) {
  HotkeyListenerShared shared;
  auto q = std::make_shared<MessageQueue>();
  std::set<Key> really_down;
  bool consistent = true;
  // Stands for the platform's view of the keys; an empty optional means that it can't be told.
  HotkeyEventRules rules(shared, [&]() -> std::optional<std::set<Key>> {
    if (!consistent) return std::nullopt;
    return really_down;
  });
  register_hotkey_target(shared, MessageSender(q), {LeftAlt, LeftShift, V});
  auto sent = [&] {
    std::string out;
    while (auto c = q->pop_for(std::chrono::milliseconds(0))) out += c->pressed ? "+" : "-";
    return out;
  };
  // Updates the real state before the event, so the callback already sees the new key as down.
  auto down = [&](Key k) { really_down.insert(k), rules.handle({k, true}); };
  auto up_unseen = [&](Key k) { really_down.erase(k); };
  down(LeftAlt);
  down(LeftShift);
  up_unseen(LeftAlt);  // released during a grab
  // The held set is Alt, Shift and V, which looks complete. The callback reports only Shift and V,
  // so Alt is dropped and the second check fails.
  down(V);             // shift+v: a capital V, not the hotkey
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(rules.held(), (std::set<Key>{LeftShift, V}));
  rules.handle({V, false});
  really_down.erase(V);
  down(LeftAlt);
  down(V);  // the real combination still fires
  EXPECT_EQ(sent(), "+");
  rules.handle({V, false});
  rules.handle({LeftAlt, false});
  rules.handle({LeftShift, false});
  EXPECT_EQ(sent(), "-");
  // When the real state cannot be told (more events are waiting), the held set stands.
  down(LeftAlt);
  down(LeftShift);
  really_down.clear();
  consistent = false;
  // The real state now holds V alone and would have ruled out the match; without an answer, Alt
  // and Shift stay held and the press is sent.
  down(V);
  EXPECT_EQ(sent(), "+");
}

TEST(HotkeyEvents, ResetForgetsHeldKeysAtTheNextEvent) {
  Rig r;
  r.down(LeftAlt);
  r.down(LeftShift);
  // The reset from registration was used up by the first press, so this is a new one.
  r.shared.reset_keys->store(true);
  r.down(V);  // alt and shift are forgotten: no match
  EXPECT_EQ(r.sent(), "");
  EXPECT_FALSE(r.shared.reset_keys->load());
  // V remains because the set is cleared before the current key is added.
  EXPECT_EQ(r.rules.held(), std::set<Key>{V});
}

TEST(HotkeyEvents, NewKeysApplyWithoutResettingHeldKeys) {
  Rig r;
  r.down(LeftAlt);
  // Alt went down under the old combination and still counts for the new one, so B alone completes
  // it.
  set_hotkey_keys(r.shared, {LeftAlt, B});
  r.down(B);
  EXPECT_EQ(r.sent(), "+");
}

TEST(HotkeyEvents, AfterReRegistrationTheFirstEventEmptiesHeldKeys) {
  Rig r;
  r.down(LeftAlt);
  r.down(LeftShift);
  // The held set lives in the rules, so disabling doesn't empty it; the reset requested by the new
  // registration does, once V arrives.
  disable_hotkey_listener(r.shared);
  register_hotkey_target(r.shared, MessageSender(r.q), {LeftAlt, LeftShift, V});
  r.down(V);
  EXPECT_EQ(r.sent(), "");
}

}  // namespace
}  // namespace kova::voice
