/*
 * Reads the telemetry section and two string settings from config.json, and does not write to it.
 * The text takes two separate routes: telemetry goes through a streaming handler that rejects
 * duplicate keys and wrong types, while the strings are looked up in a parsed document. Raw
 * strings are then mapped onto a fixed set of values, with a default for anything else. Each load
 * or read call fetches the file anew, and a missing or unusable file ends in empty results or
 * defaults, not in an error.
 */
#include "src/config/kova_config.h"

#include <nlohmann/json.hpp>

#include "src/lib/json_util.h"
#include "src/lib/safe_file.h"

namespace kova::config {

namespace {

using json = nlohmann::json;

// Streams the document once and keeps only what the telemetry reader needs,
// so duplicate keys can be seen (a DOM would silently merge them).
class TelemetrySax {
 public:
  // Meaningful only when the whole parse succeeded; a parse stopped midway can leave a half-filled
  // section here.
  std::optional<TelemetryConfig> result() const { return section_; }

  // In this and the other callbacks, returning false stops the parser and makes the whole text
  // count as invalid.
  bool null() { return scalar(Kind::Null); }
  bool boolean(bool v) {
    bool_value_ = v;
    return scalar(Kind::Bool);
  }
  bool number_integer(json::number_integer_t) { return scalar(Kind::Other); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(Kind::Other); }
  bool number_float(json::number_float_t, const std::string&) { return scalar(Kind::Other); }
  bool string(std::string& s) {
    // Points at the parser's own string and is good only during this callback; scalar() copies the
    // text when it is needed.
    string_value_ = &s;
    return scalar(Kind::String);
  }
  bool binary(json::binary_t&) { return false; }

  bool start_object(std::size_t) {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    if (pending_ == Pending::Telemetry && depth_ == 1) {
      pending_ = Pending::None;
      // An empty `telemetry` object therefore yields a section with default values, which differs
      // from having no section.
      section_ = TelemetryConfig{};
      in_telemetry_ = true;
      return enter();
    }
    if (pending_ != Pending::None) return false;  // crash_reports/anon_id cannot be objects
    return enter();
  }
  bool end_object() {
    // Tested before the decrement: the telemetry object itself sits at depth 2, so closing an
    // object nested inside it leaves the flag set.
    if (in_telemetry_ && depth_ == 2) in_telemetry_ = false;
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ == 0) return false;  // the document must be an object
    // Covers `telemetry` too: none of the three watched keys may hold an array.
    if (pending_ != Pending::None) return false;
    return enter();
  }
  bool end_array() {
    --depth_;
    return true;
  }

  bool key(std::string& k) {
    // Position decides whether a key counts. In {"other":{"telemetry":1}} the inner key is at
    // depth 2 outside the section, so it is ignored.
    if (depth_ == 1) {
      if (k == "telemetry") {
        // A second `telemetry` key rejects the text, even if the first one was null.
        if (seen_telemetry_) return false;
        seen_telemetry_ = true;
        pending_ = Pending::Telemetry;
      }
    } else if (depth_ == 2 && in_telemetry_) {
      if (k == "crash_reports") {
        if (seen_crash_) return false;
        seen_crash_ = true;
        pending_ = Pending::CrashReports;
      } else if (k == "anon_id") {
        if (seen_anon_) return false;
        seen_anon_ = true;
        pending_ = Pending::AnonId;
      }
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Kind { Null, Bool, String, Other };
  enum class Pending { None, Telemetry, CrashReports, AnonId };

  // Counts open objects and arrays, the root included; a depth equal to the limit still passes.
  bool enter() { return ++depth_ <= static_cast<int>(kMaxJsonDepth); }

  bool scalar(Kind kind) {
    if (depth_ == 0) return false;  // a scalar document is not an object
    Pending p = pending_;
    // Cleared before the switch so that the mark applies to this one value and not to the next.
    pending_ = Pending::None;
    switch (p) {
      case Pending::None: return true;
      case Pending::Telemetry:
        if (kind != Kind::Null) return false;
        // An explicit null is accepted and means the same as leaving the section out; any other
        // scalar is rejected.
        section_.reset();
        return true;
      case Pending::CrashReports:
        if (kind != Kind::Bool) return false;
        // Dereferencing is valid because this state is set only inside the telemetry object, whose
        // start created the section.
        section_->crash_reports = bool_value_;
        return true;
      case Pending::AnonId:
        if (kind == Kind::Null) {
          section_->anon_id.reset();
          return true;
        }
        if (kind != Kind::String) return false;
        section_->anon_id = *string_value_;
        return true;
    }
    return false;
  }

  int depth_ = 0;
  Pending pending_ = Pending::None;
  bool in_telemetry_ = false;
  bool seen_telemetry_ = false, seen_crash_ = false, seen_anon_ = false;
  bool bool_value_ = false;
  std::string* string_value_ = nullptr;
  std::optional<TelemetryConfig> section_;
};

// No home directory and any read failure look the same to callers: no text.
std::optional<std::string> read_config_text() {
  auto path = kova_config_path();
  if (!path) return std::nullopt;
  // The shell only reads this file (the sidecar writes it), so a link that a dotfile manager
  // put there is followed.
  auto text = read_regular_file(*path, kDefaultReadLimit, FolderLinks::Refuse, FileLinks::Follow);
  if (!text) return std::nullopt;
  return std::move(*text.value);
}

// substr shortens itself at the end of the text, so input under three bytes is fine. The explicit
// test is needed because nlohmann::json skips a leading byte order mark by itself.
bool has_bom(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF"; }

}  // namespace

std::optional<std::filesystem::path> kova_config_path() { return kova_file_path("config.json"); }

// An empty result stands for a missing or null section as well as for text that was rejected.
std::optional<TelemetryConfig> parse_telemetry_config(std::string_view text) {
  if (has_bom(text) || !is_valid_utf8(text)) return std::nullopt;
  TelemetrySax sax;
  bool ok = json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return std::nullopt;
  return sax.result();
}

std::optional<TelemetryConfig> load_telemetry_config() {
  auto text = read_config_text();
  if (!text) return std::nullopt;
  return parse_telemetry_config(*text);
}

std::optional<std::string> parse_config_string(std::string_view text, std::string_view key) {
  json doc;
  // parse_json returns an error on failure, so a true left side means the text was bad and `doc`
  // is not examined.
  if (parse_json(text, doc) || !doc.is_object()) return std::nullopt;
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The two routes fail independently: {"telemetry":5,"updateChannel":"beta"} gives no telemetry but
// keeps the channel "beta".
PartialKovaConfig parse_partial_kova_config(std::string_view text) {
  PartialKovaConfig out;
  out.telemetry = parse_telemetry_config(text);
  json doc;
  if (parse_json(text, doc) || !doc.is_object()) return out;
  auto str = [&](const char* key) -> std::optional<std::string> {
    auto it = doc.find(key);
    // A value of another type, such as a number, is treated as absent and does not affect the
    // other fields.
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  out.updateChannel = str("updateChannel");
  out.networkEnvironment = str("networkEnvironment");
  return out;
}

PartialKovaConfig load_partial_kova_config() {
  auto text = read_config_text();
  if (!text) return {};
  return parse_partial_kova_config(*text);
}

std::string update_channel_from(const std::optional<std::string>& raw) {
  // The match is exact and case-sensitive: "alpha" is folded into "beta", while "Beta" falls
  // through to "stable".
  if (raw && (*raw == "beta" || *raw == "alpha")) return "beta";
  return "stable";
}

std::string network_environment_from(const std::optional<std::string>& raw) {
  if (raw && *raw == "cn") return "cn";
  return "global";
}

std::string read_config_update_channel() {
  auto text = read_config_text();
  // A missing file, bad JSON and an absent key all arrive as an empty optional and so give
  // "stable".
  return update_channel_from(text ? parse_config_string(*text, "updateChannel") : std::nullopt);
}

std::string read_network_environment() {
  auto text = read_config_text();
  return network_environment_from(text ? parse_config_string(*text, "networkEnvironment") : std::nullopt);
}

}  // namespace kova::config
