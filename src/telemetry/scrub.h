// Masking of credentials and personal data in crash reports before they leave
// the machine. The rules run on native events and breadcrumbs and on the
// events that the pages hand over in envelopes.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kova::telemetry {

// Value of the `process` tag on native events.
inline constexpr const char* kNativeProcessTag = "native";

// Applies the ordered rules (private keys, API keys and tokens, bearer and
// other authorization values, JWT-like strings, key=value secrets, passwords
// in URLs, home-folder user names, e-mail addresses) to `text`.
std::string scrub_text(std::string_view text);

// Strings are scrubbed, arrays and objects followed to any depth (object keys
// unchanged), null, booleans and numbers left alone.
void scrub_value(nlohmann::json& value);

// Before-breadcrumb hook: the message and every value of the data map.
nlohmann::json scrub_breadcrumb(nlohmann::json breadcrumb);

// Before-send hook for native events: sets the tag `process`, then scrubs the
// fields scrub_event_fields treats.
nlohmann::json scrub_event(nlohmann::json event);

// The scrubbed fields of an event: message, exception values, file names and
// paths of the frames of exceptions, the event's own stack trace and its
// threads, breadcrumbs and extra data. Everything else is left as it is.
void scrub_event_fields(nlohmann::json& event);

// Events, sessions and breadcrumbs from the pages: anything in them can come
// from page content, so every string is scrubbed except ids, times and the
// release names the page's client sets; credential headers and cookies of
// the request are masked whole.
void scrub_page_event(nlohmann::json& event);
void scrub_page_session(nlohmann::json& session);
nlohmann::json scrub_page_breadcrumb(nlohmann::json breadcrumb);

}  // namespace kova::telemetry
