#pragma once
// For suites of real GTK windows: Xvfb started on a display of its own and GTK opened on it, once
// per suite. `skip` says why the suite cannot run on this machine.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "src/platform/linux/testing/helper_process.h"

namespace kova::platform::testing {

inline void start_gtk_on_xvfb(Xvfb& x, std::string& skip) {
  auto xvfb = find_program("Xvfb");
  if (!xvfb) {
    skip = "Xvfb is not installed";
    return;
  }
  ASSERT_TRUE(x.start(*xvfb)) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display.c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
}

}  // namespace kova::platform::testing
