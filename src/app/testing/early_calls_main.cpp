// The application with calls made the moment its setup step is done, before the main loop has run
// once, for the tests of what is asked of the tray before its icon exists. KOVA_TEST_EARLY names
// them, comma-separated:
//   recording  the voice path's tooltip ("Kovabox - Recording...")
//   hide       the updater's hiding of the icon
#include <cstdlib>
#include <string>
#include <vector>

#include "src/app/run.h"
#include "src/app/services.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  kova::app::set_after_setup_hook([](kova::fw::App& app) {
    const char* e = std::getenv("KOVA_TEST_EARLY");
    const std::string early = e ? "," + std::string(e) + "," : "";
    if (early.find(",recording,") != std::string::npos)
      (void)kova::config::set_global_voice_recording(app.state().get<kova::app::ShellServices>()->tray.get(), true);
    if (early.find(",hide,") != std::string::npos) kova::app::hide_tray_icon(app);
  });
  kova::app::run(args);
}
