// Sentry envelopes: a JSON header line followed by items, each a JSON header
// line and a payload (of `length` bytes when the header says so, otherwise up
// to the next line break).
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/lib/result.h"

namespace kova::telemetry {

struct EnvelopeItem {
  nlohmann::json header;  // object with a string "type"
  std::string payload;

  std::string type() const;
  // Rate-limit category of the item ("error" for events).
  std::string category() const;
};

struct Envelope {
  nlohmann::json header = nlohmann::json::object();
  std::vector<EnvelopeItem> items;

  // Every item gets an exact "length".
  std::string serialize() const;
};

// Envelope or an error text. JSON nesting deeper than 128 is refused.
Result<Envelope> parse_envelope(std::string_view text);

// JSON text of a value; invalid UTF-8 in strings becomes U+FFFD instead of
// throwing.
std::string dump_json(const nlohmann::json& value);

}  // namespace kova::telemetry
