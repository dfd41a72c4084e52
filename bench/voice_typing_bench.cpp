// Typing 1,000 characters with XTest on a private Xvfb: into no client, and into a focused GTK
// window until it has read every character, as real use has it (the ratio is against the first).
//
//   voice_typing_bench
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "src/platform/linux/testing/gtk_receiver.h"
#include "src/platform/linux/xtest_typer.h"

using Clock = std::chrono::steady_clock;

namespace {

// An Xvfb that ends with its last client (the end of this process).
std::string start_xvfb() {
  // Display numbers 180 to 219 are tried, and one whose socket file exists is taken as in use.
  for (int n = 180; n < 220; ++n) {
    std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
    struct stat st;
    if (::stat(sock.c_str(), &st) == 0) continue;
    // The child gets a process group of its own, so a Ctrl-C in the terminal does not reach the X
    // server directly. execlp returns only on failure, and then _exit ends the child.
    if (::fork() == 0) {
      ::setpgid(0, 0);
      std::string d = ":" + std::to_string(n);
      ::execlp("Xvfb", "Xvfb", d.c_str(), "-nolisten", "tcp", "-terminate", (char*)nullptr);
      ::_exit(127);
    }
    // Waits up to 5 s for the socket to appear. The name is returned even if it never does; main
    // finds out when it cannot open the display.
    for (int i = 0; i < 100 && ::stat(sock.c_str(), &st) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ":" + std::to_string(n);
  }
  return "";
}

// The plan is made before the clock starts, so only the typing is timed. A failure is printed, and
// the time up to it is still returned.
double type_ms(kova::platform::XTestTyper& typer, const std::string& text) {
  auto plan = kova::voice::typing_plan(text);
  const auto& units = *plan.value;
  auto t0 = Clock::now();
  if (auto err = typer.type(units)) std::printf("typing failed: %s\n", err->c_str());
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Repeats the pattern up to n characters, not bytes, and writes them as UTF-8: U+4F60 becomes E4
// BD A0. The longest form here is three bytes, so the pattern must stay within U+FFFF, and it must
// not be empty.
std::string repeat_to(const std::u32string& pattern, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = pattern[i % pattern.size()];
    if (c < 0x80)
      out += static_cast<char>(c);
    else if (c < 0x800)
      out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    else
      out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
  }
  return out;
}

}  // namespace

int main() {
  std::string display = start_xvfb();
  Display* dpy = nullptr;
  for (int i = 0; i < 50 && !dpy; ++i) {
    dpy = XOpenDisplay(display.c_str());
    if (!dpy) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!dpy) {
    std::printf("no X display\n");
    return 1;
  }
  {
    // The typer uses this connection, so the block ends its life before XCloseDisplay.
    kova::platform::XTestTyper typer(dpy);
    std::u32string cjk;
    for (char32_t c = 0x4E00; c < 0x4E00 + 400; ++c) cjk += c;  // 400 different characters
    // The mixed pattern has 20 characters, 4 of them Chinese, so it repeats 50 times in 1,000. The
    // 400 different characters are gone through two and a half times.
    const std::pair<const char*, std::string> cases[] = {
        {"ASCII (layout keys)", repeat_to(U"The quick brown fox jumps over the lazy dog. ", 1000)},
        {"mixed, 4 characters off the layout", repeat_to(U"Hello, world. 你好世界! ", 1000)},
        {"Chinese, 400 different characters", repeat_to(cjk, 1000)},
    };
    std::printf("typing 1,000 characters with XTest: into no client, into a focused GTK window\n");
    for (const auto& [name, text] : cases) {
      const double bare = type_ms(typer, text);
      typer.idle();
      // Stays at -1 when the window does not get ready, which marks the column as not measured.
      double gtk = -1;
      {
        // The window exists only within this block, so the next case's first run again types into
        // no client.
        kova::platform::testing::GtkReceiver receiver(display);
        if (receiver.ready()) {
          // The clock starts once the window is ready, so its start-up does not count.
          auto t0 = Clock::now();
          type_ms(typer, text);
          // The length passed is in bytes, 3,000 for the 1,000 Chinese characters. The clock stops
          // only after this read, so the figure includes the window taking in the text.
          const bool whole = receiver.read_text(text.size()) == text;
          gtk = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
          if (!whole) std::printf("  the GTK window did not read the whole text\n");
        }
        typer.idle();
      }
      std::printf("  %-38s %8.1f ms  %8.1f ms  (%.1fx)\n", name, bare, gtk, gtk / bare);
    }
  }
  XCloseDisplay(dpy);
  return 0;
}
