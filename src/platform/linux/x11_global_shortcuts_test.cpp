/*
 * Feeds shortcut text straight to the static parser and checks either the keysym or the exact
 * error text; modifiers are not compared.
 */
#include "src/platform/linux/x11_global_shortcuts.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace kova::platform {
namespace {

// The parser needs no display; its answer is the keysym or the error text the command returns.
TEST(X11ShortcutParse, FunctionKeysAndRefusals) {
  struct Case {
    const char* shortcut;
    unsigned keysym;  // 0: refused
    const char* error;
  };
  // Long digit runs must be refused as unknown keys rather than wrap round to a valid function
  // key: 2147483648 is one above the largest 32-bit int.
  const Case cases[] = {
      {"Ctrl+F9", XK_F9, ""},
      {"f1", XK_F1, ""},
      {"F24", XK_F24, ""},
      {"Alt+f99999999999999999999", 0, "unknown key in shortcut: f99999999999999999999"},
      {"f2147483648", 0, "unknown key in shortcut: f2147483648"},
      {"f025", 0, "unknown key in shortcut: f025"},
      {"f0", 0, "unknown key in shortcut: f0"},
      {"Ctrl+", 0, "invalid shortcut: Ctrl+"},
      {"Ctrl+A+B", 0, "shortcut has more than one key: Ctrl+A+B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortcut);
    auto r = X11GlobalShortcuts::parse(c.shortcut);
    if (c.keysym) {
      // Stops the test before r.value is read from a failed result.
      ASSERT_TRUE(r) << r.error;
      EXPECT_EQ(r.value->keysym, c.keysym);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error, c.error);
    }
  }
}

}  // namespace
}  // namespace kova::platform
