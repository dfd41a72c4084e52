// Reader of the shared settings file ~/.kova/config.json. The backend writes
// the file; the shell only reads it, and never fails because of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kova::config {

struct TelemetryConfig {
  bool crash_reports = false;
  std::optional<std::string> anon_id;

  bool operator==(const TelemetryConfig&) const = default;
};

// The parts of config.json the shell reads.
struct PartialKovaConfig {
  std::optional<TelemetryConfig> telemetry;
  std::optional<std::string> updateChannel;       // raw string value, when it is a string
  std::optional<std::string> networkEnvironment;  // raw string value, when it is a string

  bool operator==(const PartialKovaConfig&) const = default;
};

// ~/.kova/config.json; none without a home directory.
std::optional<std::filesystem::path> kova_config_path();

// Strict reading of the `telemetry` section of a config.json text: any
// malformed input, a byte-order mark, trailing data, a repeated
// telemetry/crash_reports/anon_id key, a wrong type or nesting deeper than 128
// gives none. `telemetry` absent or null also gives none.
std::optional<TelemetryConfig> parse_telemetry_config(std::string_view text);

// Reads config.json and returns its telemetry section (none on any failure,
// including no home directory, a missing file or a non-regular file).
std::optional<TelemetryConfig> load_telemetry_config();

// String value of a top-level key of a config.json text; none when the text
// is not one JSON object or the value is not a string. A repeated key: the
// last one counts.
std::optional<std::string> parse_config_string(std::string_view text, std::string_view key);

// All three parts of a config.json text at once (telemetry read strictly as
// above, the two strings as parse_config_string).
PartialKovaConfig parse_partial_kova_config(std::string_view text);

// Reads config.json afresh; every failure gives an empty record.
PartialKovaConfig load_partial_kova_config();

// `updateChannel` of config.json, read afresh: "stable" or "beta" ("alpha"
// reads as "beta"); anything else, or no readable file, gives "stable".
std::string read_config_update_channel();

// `networkEnvironment` of config.json, read afresh: exactly "cn" or "global";
// anything else gives "global".
std::string read_network_environment();

// The mapping rules of the two readers above, on a raw value.
std::string update_channel_from(const std::optional<std::string>& raw);
std::string network_environment_from(const std::optional<std::string>& raw);

}  // namespace kova::config
