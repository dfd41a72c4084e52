/*
 * Answers page calls and lists the command names from one shared table, so the two cannot
 * disagree. The clipboard, the tray and the voice and updater hosts are handed to the groups here,
 * which spares the groups from finding them.
 */
#include "src/app/commands.h"

#include "src/app/services.h"
#include "src/config/desktop_config_commands.h"
#include "src/framework/commands.h"
#include "src/framework/dropped_file_commands.h"
#include "src/framework/page_memory_commands.h"
#include "src/notch/notch_commands.h"
#include "src/pairing/pairing_commands.h"
#include "src/platform/linux/gtk_clipboard.h"
#include "src/updater/update_commands.h"
#include "src/voice/voice_commands.h"

namespace kova::app {

namespace {

// Each module registers its own commands; this is only the list of groups.
const fw::CommandTable& commands() {
  // Built on first use and then kept; C++ makes that first use thread-safe. The tray is looked up
  // at each call, since it is put in place only during setup.
  static const fw::CommandTable table({
      config::desktop_config_commands({
          .clipboard_uris = platform::read_clipboard_uris,
          .tray = [](fw::App& app) { return app.state().get<ShellServices>()->tray.get(); },
      }),
      pairing::pairing_commands(),
      voice::voice_commands(voice_command_host()),
      notch::notch_commands(),
      updater::update_commands(updater_host),
      fw::dropped_file_commands(),
      fw::page_memory_commands(),
  });
  return table;
}

}  // namespace

std::vector<std::string> command_names() { return commands().names(); }

bool handle_invoke(fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
  return commands().handle(app, inv, std::move(reply));
}

}  // namespace kova::app
