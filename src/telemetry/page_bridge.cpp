#include "src/telemetry/page_bridge.h"

#include <variant>

#include "src/lib/json_util.h"
#include "src/telemetry/envelope.h"
#include "src/telemetry/scrub.h"

namespace kova::telemetry {

Error handle_page_envelope(Client& client, std::string_view text) {
  if (text.size() > kMaxPageEnvelopeBytes) return std::string("envelope too large");
  auto parsed = parse_envelope(text);
  if (!parsed) return parsed.error;
  Envelope envelope = std::move(*parsed.value);
  std::vector<EnvelopeItem> kept;
  for (auto& item : envelope.items) {
    std::string type = item.type();
    if (type == "event") {
      nlohmann::json event;
      if (auto err = parse_json(item.payload, event)) return "invalid event in envelope: " + *err;
      if (!event.is_object()) return std::string("invalid event in envelope: not a JSON object");
      clamp_strings(event, kPreScrubStringBytes);
      scrub_page_event(event);
      clamp_strings(event, kMaxStringBytes);
      item.payload = dump_json(event);
      kept.push_back(std::move(item));
    } else if (type == "session" || type == "sessions") {
      nlohmann::json session;
      if (parse_json(item.payload, session) || !session.is_object()) continue;
      clamp_strings(session, kPreScrubStringBytes);
      scrub_page_session(session);
      clamp_strings(session, kMaxStringBytes);
      item.payload = dump_json(session);
      kept.push_back(std::move(item));
    } else if (type == "client_report") {
      kept.push_back(std::move(item));
    }
  }
  if (kept.empty()) return std::nullopt;
  envelope.items = std::move(kept);
  client.send_envelope(std::move(envelope));
  return std::nullopt;
}

Error handle_page_breadcrumb(Client& client, const nlohmann::json& breadcrumb) {
  if (!breadcrumb.is_object()) return std::string("breadcrumb must be an object");
  client.add_breadcrumb(scrub_page_breadcrumb(breadcrumb));
  return std::nullopt;
}

}  // namespace kova::telemetry
