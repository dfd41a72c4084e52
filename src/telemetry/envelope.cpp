/*
 * Writes and reads envelopes. serialize puts out the header line and then each item with a byte
 * length, while parse_envelope walks a shrinking view of the text, taking a header line and then
 * its payload until nothing is left. A malformed part fails the whole parse, so no partial
 * envelope is returned.
 */
#include "src/telemetry/envelope.h"

#include <charconv>

#include "src/lib/json_util.h"

namespace kova::telemetry {

std::string dump_json(const nlohmann::json& value) {
  // Indent -1 gives compact output with no line breaks, which keeps each header on one line for
  // parse_envelope.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string EnvelopeItem::type() const {
  auto it = header.find("type");
  return it != header.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string EnvelopeItem::category() const {
  std::string t = type();
  if (t == "event") return "error";
  if (t == "session" || t == "sessions") return "session";
  if (t == "client_report") return "internal";
  if (t == "transaction" || t == "attachment") return t;
  return "default";
}

std::string Envelope::serialize() const {
  std::string out = dump_json(header);
  out += '\n';
  for (const auto& item : items) {
    nlohmann::json h = item.header;
    // The length is set from the payload on a copy of the header, so a stale one is replaced and
    // payloads may contain line breaks.
    h["length"] = item.payload.size();
    out += dump_json(h);
    out += '\n';
    out += item.payload;
    out += '\n';
  }
  return out;
}

namespace {

// Reads up to the next line break (or the end) and moves past it.
std::string_view take_line(std::string_view& rest) {
  auto nl = rest.find('\n');
  // With no line break left, nl is npos and substr returns the whole rest.
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

Result<nlohmann::json> parse_object(std::string_view text) {
  using R = Result<nlohmann::json>;
  nlohmann::json out;
  if (auto err = parse_json(text, out)) return R::failure(*err);
  if (!out.is_object()) return R::failure("not a JSON object");
  return out;
}

}  // namespace

Result<Envelope> parse_envelope(std::string_view text) {
  Envelope env;
  std::string_view rest = text;
  auto header = parse_object(take_line(rest));
  if (!header) return Result<Envelope>::failure("invalid envelope header: " + header.error);
  env.header = std::move(*header.value);
  while (!rest.empty()) {
    std::string_view header_line = take_line(rest);
    if (header_line.empty() || header_line == "\r") continue;  // blank lines between items
    EnvelopeItem item;
    auto item_header = parse_object(header_line);
    if (!item_header) return Result<Envelope>::failure("invalid envelope item header: " + item_header.error);
    item.header = std::move(*item_header.value);
    if (item.type().empty()) return Result<Envelope>::failure("envelope item without a type");
    auto length = item.header.find("length");
    // A null length counts as absent, and the payload then ends at the line break.
    if (length != item.header.end() && !length->is_null()) {
      if (!length->is_number_unsigned()) return Result<Envelope>::failure("invalid envelope item length");
      auto n = length->get<std::uint64_t>();
      // Checked before the cut, since substr would silently shorten the payload.
      if (n > rest.size()) return Result<Envelope>::failure("envelope item longer than the envelope");
      item.payload = std::string(rest.substr(0, n));
      rest = rest.substr(n);
      if (!rest.empty()) {
        if (rest.front() != '\n') return Result<Envelope>::failure("envelope item not followed by a line break");
        rest = rest.substr(1);
      }
    } else {
      item.payload = std::string(take_line(rest));
    }
    // Dropped because it would go out of date if the payload changed; serialize works it out
    // again.
    item.header.erase("length");
    env.items.push_back(std::move(item));
  }
  return env;
}

}  // namespace kova::telemetry
