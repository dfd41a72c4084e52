// The application with one fault, for the tests of its fatal path. After the
// setup step, SIGUSR1 fires the fault that KOVA_TEST_FAULT names:
//   throw          an exception nobody catches, on a thread of its own
//   terminate      std::terminate without an exception
//   missing-state  fetching a state object that was never managed
//   fatal-error    the shell's own fatal error
#include <glib-unix.h>

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "src/app/run.h"
#include "src/app/services.h"

namespace {

struct NeverManaged {};

gboolean fire(gpointer app_ptr) {
  auto& app = *static_cast<kova::fw::App*>(app_ptr);
  const char* f = std::getenv("KOVA_TEST_FAULT");
  const std::string fault = f ? f : "";
  if (fault == "throw") std::thread([] { throw std::runtime_error("fault probe: nobody catches this"); }).detach();
  if (fault == "terminate") std::terminate();
  if (fault == "missing-state") app.state().get<NeverManaged>();
  if (fault == "fatal-error") kova::app::fatal_error("fault probe: a fatal error");
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  kova::app::set_after_setup_hook([](kova::fw::App& app) { g_unix_signal_add(SIGUSR1, fire, &app); });
  kova::app::run(args);
}
