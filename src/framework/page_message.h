#pragma once
// The protocol between the pages and the framework: the check and parsing of a
// message a page posted, and the scripts that settle a call or deliver an event.
// A platform backend only passes the message text and evaluates the scripts.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "src/framework/app.h"

namespace kova::fw {

// The largest message a page may send: room for a crash-report envelope (1 MiB, escaped once
// more as a string), and small enough that what stays on the main loop after the reading
// (the command itself, an event's delivery) takes a frame or two.
inline constexpr std::size_t kMaxPageMessage = 2u << 20;

struct PageCall {
  long long id = 0;
  Invocation invocation;
  Error refusal;  // set: answer the call with this error, do not dispatch
};

// Reads `{"key":<key>,"id":<n>,"cmd":...,"args":...}`. None when the message
// does not start with our key and a call id: such messages get no answer.
std::optional<PageCall> read_page_message(std::string_view message, const std::string& key, const std::string& label);

// Script that settles call `id` in the page with the outcome.
std::string settle_script(long long id, const Outcome& outcome);
// JSON text for a page: compact, with invalid UTF-8 replaced rather than thrown on.
std::string page_json(const ordered_json& v);
// Script that hands an event to the page's listeners.
std::string event_script(const std::string& event, const std::string& payload_json);

}  // namespace kova::fw
