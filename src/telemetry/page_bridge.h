// The pages' side of crash reporting: the commands of the `sentry` plugin.
// The browser SDK in the pages hands over finished envelopes and each
// breadcrumb it records; both pass the same scrub rules as native reports.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/lib/result.h"
#include "src/telemetry/client.h"

namespace kova::telemetry {

// Largest envelope a page may hand over.
inline constexpr std::size_t kMaxPageEnvelopeBytes = 1024 * 1024;

// `plugin:sentry|envelope` {envelope}: parses the envelope, scrubs the events
// in it and queues it with the client's endpoint. Items that could carry
// unscrubbed text (attachments, replays, feedback, logs, transactions,
// profiles, ...) are dropped; events, sessions and client reports go on.
// Returns the error text for the page, or none. A full queue is not an error.
Error handle_page_envelope(Client& client, std::string_view envelope);

// `plugin:sentry|breadcrumb` {breadcrumb}: adds the breadcrumb (an object) to
// the native client's scope, so native reports carry the pages' breadcrumbs.
Error handle_page_breadcrumb(Client& client, const nlohmann::json& breadcrumb);

}  // namespace kova::telemetry
