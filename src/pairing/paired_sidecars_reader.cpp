// Reader of the paired-sidecars list: from its file's text (duplicate keys
// seen, positions reported) or from a parsed value (a page's argument).
#include <optional>
#include <string>

#include "src/lib/json_util.h"
#include "src/pairing/json_text_scanner.h"
#include "src/pairing/paired_sidecars.h"

namespace kova::pairing {

namespace {

// Part of the error text only. A new route type has to be added here as well as in route_type_of
// and route_type_name.
constexpr const char* kRouteChoices = "`relay`, `tailscale`, `tunnel`";

// The order in which required keys are checked and written.
constexpr const char* kEntryKeys[] = {"id",
                                      "name",
                                      "routeType",
                                      "endpoint",
                                      "relayUrl",
                                      "sidecarDeviceId",
                                      "sidecarContentPubKey",
                                      "sessionKeyEstablishedAt",
                                      "pairedAt"};
// Runs parallel to kEntryKeys: the entries at 4 (relayUrl) and 7 (sessionKeyEstablishedAt) are
// optional. The same positions are the case labels in read_entry and entry_of, so moving a key
// means changing both arrays and both switches.
constexpr bool kEntryRequired[] = {true, true, true, true, false, true, true, false, true};
constexpr int kEntryKeyCount = 9;

// Gives the key's position in kEntryKeys, or -1 for an unknown key, which both readers ignore.
int entry_key_index(std::string_view key) {
  for (int k = 0; k < kEntryKeyCount; ++k)
    if (key == kEntryKeys[k]) return k;
  return -1;
}

// The match is exact, so "Relay" with a capital is an unknown variant.
std::optional<PairedSidecarRouteType> route_type_of(std::string_view s) {
  if (s == "relay") return PairedSidecarRouteType::Relay;
  if (s == "tailscale") return PairedSidecarRouteType::Tailscale;
  if (s == "tunnel") return PairedSidecarRouteType::Tunnel;
  return std::nullopt;
}

std::string unknown_variant(const std::string& value) {
  return "unknown variant `" + value + "`, expected one of " + kRouteChoices;
}

// ---------------------------------------------------------------------------
// Records of JSON text, read key by key on the scanner.

class TextReader : public JsonTextScanner {
 public:
  using JsonTextScanner::JsonTextScanner;

  // Only white space may follow the outer object. Complaints leave here as exceptions and become a
  // Result in parse_paired_sidecars_text.
  PairedSidecarsFile read_document() {
    PairedSidecarsFile file = read_file();
    if (ws() != kEof) peek_fail("trailing characters");
    return file;
  }

 private:
  // The value is taken before it is checked, so the position in an unknown variant complaint lies
  // behind the value, not at its start.
  PairedSidecarRouteType route_type_field() {
    std::string value = text_field();
    auto type = route_type_of(value);
    if (!type) fail(unknown_variant(value));
    return *type;
  }

  PairedSidecar read_entry() {
    if (ws() != '{') wrong_type("struct PairedSidecar");
    enter();
    PairedSidecar e;
    bool seen[kEntryKeyCount] = {};
    bool first = true;
    while (object_has_next(first)) {
      std::string k = key();
      int index = entry_key_index(k);
      // Checked before the colon is taken, so the position points just behind the repeated key.
      // Unknown keys have no slot in `seen` and may repeat.
      if (index >= 0 && seen[index]) fail("duplicate field `" + k + "`");
      colon();
      if (index >= 0) seen[index] = true;
      switch (index) {
        case 0: e.id = text_field(); break;
        case 1: e.name = text_field(); break;
        case 2: e.route_type = route_type_field(); break;
        case 3: e.endpoint = text_field(); break;
        case 4: e.relay_url = optional_text_field(); break;
        case 5: e.sidecar_device_id = text_field(); break;
        case 6: e.sidecar_content_pub_key = text_field(); break;
        case 7: e.session_key_established_at = optional_text_field(); break;
        case 8: e.paired_at = text_field(); break;
        // The value of an unknown key still has to be stepped over, or the next separator would be
        // looked for in the middle of it. Nothing of it is kept, so it is gone when the list is
        // saved again.
        default: skip_value();
      }
    }
    leave();
    // Runs after the whole object has been read, so keys may come in any order in the text. The
    // first gap in the order of kEntryKeys is the one reported: an empty object complains about
    // `id`.
    for (int k = 0; k < kEntryKeyCount; ++k)
      if (kEntryRequired[k] && !seen[k]) fail(std::string("missing field `") + kEntryKeys[k] + "`");
    return e;
  }

  // One bad entry fails the whole list, since a complaint from read_entry passes straight through.
  std::vector<PairedSidecar> read_list() {
    if (ws() != '[') wrong_type("a sequence");
    enter();
    std::vector<PairedSidecar> out;
    bool first = true;
    while (list_has_next(first)) out.push_back(read_entry());
    leave();
    return out;
  }

  PairedSidecarsFile read_file() {
    if (ws() != '{') wrong_type("struct PairedSidecarsFile");
    enter();
    PairedSidecarsFile file;
    bool has_active = false, has_sidecars = false;
    bool first = true;
    while (object_has_next(first)) {
      std::string k = key();
      if (k == "activeId") {
        // The flag is needed because active_id cannot tell a first null from a key not yet seen.
        if (has_active) fail("duplicate field `activeId`");
        has_active = true;
        colon();
        file.active_id = optional_text_field();
      } else if (k == "sidecars") {
        if (has_sidecars) fail("duplicate field `sidecars`");
        has_sidecars = true;
        colon();
        file.sidecars = read_list();
      } else {
        colon();
        skip_value();
      }
    }
    leave();
    // Only `sidecars` is required: an empty object fails, while an empty list under that key gives
    // an empty store.
    if (!has_sidecars) fail("missing field `sidecars`");
    return file;
  }
};

// ---------------------------------------------------------------------------
// Reader of a parsed value (no duplicate keys, no positions).

struct ValueComplaint {
  // Thrown by the helpers below and caught in file_of, so it does not leave this reader.
  std::string message;
};

template <class Json>
std::string text_of(const Json& v) {
  // Nothing is converted: a number where text belongs is an error, even if it could be printed as
  // text.
  if (!v.is_string()) throw ValueComplaint{invalid_type(json_type_phrase(v), "a string")};
  return v.template get<std::string>();
}

template <class Json>
std::optional<std::string> optional_text_of(const Json& v) {
  // Null counts the same as an absent key; any other value that is not a string fails in text_of.
  if (v.is_null()) return std::nullopt;
  return text_of(v);
}

// The counterpart of read_entry for a parsed value, with the same keys, types and required fields.
// nlohmann::json iterates in sorted key order and ordered_json in insertion order, so with two bad
// fields the one reported can depend on which type came in.
template <class Json>
PairedSidecar entry_of(const Json& v) {
  if (!v.is_object()) throw ValueComplaint{invalid_type(json_type_phrase(v), "struct PairedSidecar")};
  PairedSidecar e;
  bool seen[kEntryKeyCount] = {};
  for (auto it = v.begin(); it != v.end(); ++it) {
    int index = entry_key_index(it.key());
    // Set before the value is checked, so a required key holding null is reported as a wrong type,
    // not as missing.
    if (index >= 0) seen[index] = true;
    const Json& f = it.value();
    switch (index) {
      case 0: e.id = text_of(f); break;
      case 1: e.name = text_of(f); break;
      case 2: {
        std::string s = text_of(f);
        auto type = route_type_of(s);
        if (!type) throw ValueComplaint{unknown_variant(s)};
        e.route_type = *type;
        break;
      }
      case 3: e.endpoint = text_of(f); break;
      case 4: e.relay_url = optional_text_of(f); break;
      case 5: e.sidecar_device_id = text_of(f); break;
      case 6: e.sidecar_content_pub_key = text_of(f); break;
      case 7: e.session_key_established_at = optional_text_of(f); break;
      case 8: e.paired_at = text_of(f); break;
      default: break;
    }
  }
  for (int k = 0; k < kEntryKeyCount; ++k)
    if (kEntryRequired[k] && !seen[k]) throw ValueComplaint{std::string("missing field `") + kEntryKeys[k] + "`"};
  return e;
}

template <class Json>
Result<PairedSidecarsFile> file_of(const Json& v) {
  try {
    // Has to come before the loop: key() on an iterator over an array throws the library's own
    // exception, which the catch below does not handle.
    if (!v.is_object()) throw ValueComplaint{invalid_type(json_type_phrase(v), "struct PairedSidecarsFile")};
    PairedSidecarsFile file;
    bool has_sidecars = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "activeId") {
        file.active_id = optional_text_of(it.value());
      } else if (it.key() == "sidecars") {
        has_sidecars = true;
        const Json& list = it.value();
        if (!list.is_array()) throw ValueComplaint{invalid_type(json_type_phrase(list), "a sequence")};
        // Keeps the order of the array; the first bad entry ends the whole conversion.
        for (const auto& item : list) file.sidecars.push_back(entry_of(item));
      }
    }
    if (!has_sidecars) throw ValueComplaint{"missing field `sidecars`"};
    return Result<PairedSidecarsFile>::success(std::move(file));
  } catch (const ValueComplaint& c) {
    return Result<PairedSidecarsFile>::failure(c.message);
  }
}

}  // namespace

Result<PairedSidecarsFile> parse_paired_sidecars_text(std::string_view text) {
  // Declared outside the try block because the catch needs it to turn the complaint's index into a
  // line and a column.
  TextReader reader(text);
  try {
    return Result<PairedSidecarsFile>::success(reader.read_document());
  } catch (const TextComplaint& c) {
    return Result<PairedSidecarsFile>::failure(c.message + reader.position(c.index));
  }
}

// Both JSON types go through the one template, so the rules cannot drift apart between them.
Result<PairedSidecarsFile> paired_sidecars_from_json(const nlohmann::json& value) { return file_of(value); }
Result<PairedSidecarsFile> paired_sidecars_from_json(const nlohmann::ordered_json& value) { return file_of(value); }

}  // namespace kova::pairing
