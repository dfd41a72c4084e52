#include "src/telemetry/page_plugin.h"

#include "src/telemetry/page_bridge.h"

namespace kova {

fw::Plugin make_sentry_plugin(std::shared_ptr<Client> client) {
  fw::Plugin p;
  p.name = "sentry";
  // Reading and scrubbing a large envelope takes frames: off the main loop.
  p.commands["envelope"] = [client](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
    auto env = fw::read_string(inv.call(), "envelope");
    if (!env.ok()) return reply(fw::Outcome::failure(env.error));
    app.run_in_background([client, text = std::move(*env.value), reply] {
      auto err = handle_page_envelope(*client, text);
      reply(err ? fw::Outcome::failure(*err) : fw::Outcome::success());
    });
  };
  p.commands["breadcrumb"] = [client](fw::App&, const fw::Invocation& inv, fw::Reply reply) {
    auto crumb = fw::read_member(inv.call(), "breadcrumb");
    if (!crumb.ok()) return reply(fw::Outcome::failure(crumb.error));
    auto err = handle_page_breadcrumb(*client, *crumb.value);
    reply(err ? fw::Outcome::failure(*err) : fw::Outcome::success());
  };
  return p;
}

}  // namespace kova
