/*
 * Turns a server's manifest text into an UpdateManifest and picks this platform's package out of
 * it. parse_update_manifest refuses text in stages, first nesting, then syntax, then repeated
 * keys, then the types of the fields, and the first stage that fails supplies the error text. It
 * keeps `platforms` as raw JSON, so the two platform functions look into the entry later, when a
 * caller needs it.
 */
#include "src/updater/update_manifest.h"

#include <set>

#include "src/lib/json_util.h"

namespace kova::updater {

namespace {

const char* type_name(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    default: return "a number";
  }
}

// The text at `key`; none when absent or null.
Result<std::optional<std::string>> optional_text(const nlohmann::json& obj, const char* key) {
  using R = Result<std::optional<std::string>>;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return R::success(std::nullopt);
  if (!it->is_string())
    return R::failure(std::string("invalid type for `") + key + "`: " + type_name(*it) + ", expected a string or null");
  return R::success(it->get<std::string>());
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view text) {
  using R = Result<UpdateManifest>;
  // Must run before the parser, so that overly nested text is refused without being parsed.
  if (json_nesting_exceeds(text)) return R::failure(json_depth_error());
  std::set<std::string> seen;
  std::string duplicate;
  // The parser keeps one of two equal keys and drops the other silently, so repeats have to be
  // noticed while it reads. Keys of the outermost object arrive at depth 1; a `version` inside
  // `platforms` comes deeper and does not count.
  nlohmann::json::parser_callback_t cb = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& k = parsed.get_ref<const std::string&>();
      if ((k == "version" || k == "notes" || k == "pub_date" || k == "platforms") && !seen.insert(k).second &&
          duplicate.empty())
        duplicate = k;
    }
    return true;
  };
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text.begin(), text.end(), cb, true, false);
  } catch (const nlohmann::json::exception& e) {
    return R::failure(e.what());
  }
  if (!duplicate.empty()) return R::failure("duplicate field `" + duplicate + "`");
  if (!doc.is_object()) return R::failure(std::string("invalid type: ") + type_name(doc) + ", expected an object");
  UpdateManifest m;
  auto version = doc.find("version");
  if (version == doc.end()) return R::failure("missing field `version`");
  if (!version->is_string())
    return R::failure(std::string("invalid type for `version`: ") + type_name(*version) + ", expected a string");
  m.entry.version = version->get<std::string>();
  auto notes = optional_text(doc, "notes");
  if (!notes) return R::failure(std::move(notes.error));
  m.entry.notes = std::move(*notes.value);
  auto pub_date = optional_text(doc, "pub_date");
  if (!pub_date) return R::failure(std::move(pub_date.error));
  m.entry.pub_date = std::move(*pub_date.value);
  auto platforms = doc.find("platforms");
  if (platforms != doc.end()) {
    if (!platforms->is_object())
      return R::failure(std::string("invalid type for `platforms`: ") + type_name(*platforms) + ", expected an object");
    // The entries are not looked at here: a malformed one for this platform still parses and is
    // refused by manifest_platform_package.
    m.platforms = *platforms;
  }
  return m;
}

// Tests the key alone, so an entry of null counts as supported and is refused later by
// manifest_platform_package.
bool manifest_supports_platform(const nlohmann::json& platforms) {
  return platforms.is_object() && platforms.contains(kUpdatePlatformKey);
}

Result<PlatformPackage> manifest_platform_package(const nlohmann::json& platforms) {
  using R = Result<PlatformPackage>;
  auto it = platforms.find(kUpdatePlatformKey);
  if (it == platforms.end()) return R::failure(std::string("the manifest has no package for ") + kUpdatePlatformKey);
  // `contains` has to come before `[]`: on a const object, `[]` with a missing key is undefined
  // behaviour.
  if (!it->is_object() || !it->contains("url") || !(*it)["url"].is_string() || !it->contains("signature") ||
      !(*it)["signature"].is_string())
    return R::failure(std::string("the ") + kUpdatePlatformKey + " entry needs a `url` and a `signature` text");
  return PlatformPackage{(*it)["url"].get<std::string>(), (*it)["signature"].get<std::string>()};
}

}  // namespace kova::updater
