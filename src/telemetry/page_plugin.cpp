#include "src/telemetry/page_plugin.h"

#include "src/framework/commands.h"
#include "src/telemetry/page_bridge.h"

namespace kova::telemetry {

fw::Plugin make_sentry_plugin(std::shared_ptr<Client> client) {
  fw::Plugin p;
  p.name = "sentry";
  // Reading and scrubbing a large envelope takes frames: off the main loop.
  p.commands["envelope"] = [client](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
    auto call = inv.call();
    KOVA_ARG(envelope, read_string, "envelope");
    app.run_in_background([client, text = std::move(envelope), reply] {
      auto err = handle_page_envelope(*client, text);
      reply(err ? fw::Outcome::failure(*err) : fw::Outcome::success());
    });
  };
  p.commands["breadcrumb"] = [client](fw::App&, const fw::Invocation& inv, fw::Reply reply) {
    auto call = inv.call();
    KOVA_ARG(breadcrumb, read_member, "breadcrumb");
    auto err = handle_page_breadcrumb(*client, breadcrumb);
    reply(err ? fw::Outcome::failure(*err) : fw::Outcome::success());
  };
  return p;
}

}  // namespace kova::telemetry
