// Test program for the fatal paths: starts crash reporting from config.json
// (HOME and KOVA_TEST_SENTRY_DSN come from the test), adds breadcrumbs, then
//   fatal <n> <message>      takes the shell's fatal-error path
//   terminate <n> <message>  throws an exception nobody catches
//   quit <n> <message>       reports the message and exits normally (0)
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "src/telemetry/telemetry.h"

namespace {

[[noreturn]] __attribute__((noinline)) void fail_deep(const std::string& message) { throw std::runtime_error(message); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s fatal|terminate|quit <breadcrumbs> <message>\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  int crumbs = std::atoi(argv[2]);
  std::string message = argv[3];

  std::optional<kova::telemetry::TelemetryGuard> guard = kova::telemetry::init_telemetry();
  for (int i = 0; i < crumbs; ++i) {
    kova::telemetry::add_breadcrumb({{"message", "step " + std::to_string(i)}, {"category", "probe"}});
  }
  if (mode == "fatal") kova::telemetry::exit_on_fatal_error(message, guard);
  if (mode == "terminate") fail_deep(message);
  if (mode == "quit") {
    kova::telemetry::capture_message(message, "error");
    std::exit(0);
  }
  return 2;
}
