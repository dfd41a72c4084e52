/*
 * Ends the process through whichever thread calls fatal_exit first: it writes the text, copies the
 * hooks, then runs capture, clean-up and flush in that order. Hooks are set and copied under one
 * mutex, and one not set by then is skipped.
 */
#include "src/lib/fatal.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "src/lib/log_output.h"

namespace kova {

namespace {

struct Hooks {
  std::mutex mu;
  FatalReporter reporter;
  std::function<void()> cleanup;
};

// Never destroyed: a fatal end may come while statics are torn down.
Hooks& hooks() {
  static Hooks* h = new Hooks;
  return *h;
}

void write_line(std::string_view text) { write_log_line(STDERR_FILENO, text); }

}  // namespace

void set_fatal_reporter(FatalReporter reporter) {
  std::lock_guard lock(hooks().mu);
  hooks().reporter = std::move(reporter);
}

void set_fatal_cleanup(std::function<void()> cleanup) {
  std::lock_guard lock(hooks().mu);
  hooks().cleanup = std::move(cleanup);
}

void fatal_exit(std::string_view text, const FatalReport& report) {
  static std::atomic<bool> entered{false};
  static std::atomic<std::thread::id> owner{};
  // The exchange lets a single caller through. The same thread coming back must not wait below, as
  // it would wait for itself.
  if (entered.exchange(true)) {
    if (owner.load() == std::this_thread::get_id()) {
      write_line(text);
      std::fflush(nullptr);
      _exit(kFatalExitCode);
    }
    // pause returns after a handled signal, hence the loop.
    for (;;) pause();
  }
  owner = std::this_thread::get_id();
  write_line(text);

  FatalReporter reporter;
  std::function<void()> cleanup;
  {
    // Copied so that the hooks run without the lock; one that calls a setter would otherwise block
    // on it.
    std::lock_guard lock(hooks().mu);
    reporter = hooks().reporter;
    cleanup = hooks().cleanup;
  }
  // The report goes out while the clean-up runs; a throw in either ends here.
  try {
    if (reporter.capture) reporter.capture(report);
  } catch (...) {
  }
  try {
    if (cleanup) cleanup();
  } catch (...) {
  }
  try {
    if (reporter.flush) reporter.flush();
  } catch (...) {
  }
  // _exit does not flush stdio buffers, so this comes first. It also skips exit handlers and
  // static destructors, which other threads may still depend on.
  std::fflush(nullptr);
  _exit(kFatalExitCode);
}

void fatal_exit(std::string_view message) { fatal_exit(message, FatalReport{std::string(message)}); }

}  // namespace kova
