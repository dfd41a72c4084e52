// The `sentry` page plugin: the pages' crash-report client hands its
// envelopes and breadcrumbs to the shell's client through it.
#pragma once

#include <memory>

#include "src/framework/app.h"
#include "src/telemetry/client.h"

namespace kova::telemetry {

fw::Plugin make_sentry_plugin(std::shared_ptr<Client> client);

}  // namespace kova::telemetry
