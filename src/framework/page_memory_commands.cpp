#include "src/framework/page_memory_commands.h"

#include <cstdio>

namespace kova::fw {

CommandGroup page_memory_commands() {
  CommandGroup g;
  g["release_page_memory"] = {[](App& app, const Invocation& inv, Reply reply) {
    app.release_page_memory(inv.window_label, [reply = std::move(reply)](std::optional<double> ms) {
      // The line says what a long session or stream cost the page to give back.
      if (ms) std::fprintf(stderr, "the web process gave back memory its page no longer used in %.0f ms\n", *ms);
      reply(Outcome::success(
          ordered_json{{"released", ms.has_value()}, {"ms", ms ? ordered_json(*ms) : ordered_json(nullptr)}}));
    });
  }};
  return g;
}

}  // namespace kova::fw
