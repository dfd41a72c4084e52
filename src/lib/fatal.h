// The one fatal end of the process. Every fatal error, an uncaught exception
// and a missing state object come here: the message goes to standard error,
// the report (when crash reporting is on) is queued, the clean-up stops what
// the process started (the sidecar), the reports are sent (up to their
// shutdown timeout) and the process exits with 101.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kova {

inline constexpr int kFatalExitCode = 101;

struct FatalReport {
  std::string value;                 // what the report says
  std::string type = "fatal_error";  // the exception type it is filed under
  std::string mechanism = "fatal";
};

// Crash reporting's part: queue one report, then send what is queued.
struct FatalReporter {
  std::function<void(const FatalReport&)> capture;
  std::function<void()> flush;
};
void set_fatal_reporter(FatalReporter reporter);

// Start-up's part: stop the sidecar. Runs once, on the thread that failed.
void set_fatal_cleanup(std::function<void()> cleanup);

// Writes `text`, reports `report`, cleans up, flushes and exits 101. A second
// fatal end on the same thread (a failing clean-up) exits at once; one on
// another thread waits for the first to end the process.
[[noreturn]] void fatal_exit(std::string_view text, const FatalReport& report);
[[noreturn]] void fatal_exit(std::string_view message);

}  // namespace kova
