#include "src/framework/page_message.h"

#include <cstdlib>

namespace kova::fw {

std::string page_json(const ordered_json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

namespace {

// The four hex digits of the first \u escape in a JSON string that is half of a
// surrogate pair without its other half.
std::optional<std::string> lone_surrogate_escape(std::string_view text) {
  auto unit_at = [&](std::size_t i) -> long {  // the code unit of "\uXXXX" at i, or -1
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    long v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      char c = text[k];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!in_string) {
      in_string = text[i] == '"';
      continue;
    }
    if (text[i] == '"') {
      in_string = false;
    } else if (text[i] == '\\') {
      long u = unit_at(i);
      if (u >= 0xD800 && u <= 0xDBFF) {
        long next = unit_at(i + 6);
        if (next < 0xDC00 || next > 0xDFFF) return std::string(text.substr(i + 2, 4));
        i += 11;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        return std::string(text.substr(i + 2, 4));
      } else {
        i += u >= 0 ? 5 : 1;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<PageCall> read_page_message(std::string_view message, const std::string& key, const std::string& label) {
  // Only a page holding the key gets an answer; the prefix is checked before any parsing.
  std::string key_field = "{\"key\":" + json(key).dump() + ",\"id\":";
  if (message.substr(0, key_field.size()) != key_field) return std::nullopt;
  std::size_t id_end = message.find_first_not_of("0123456789", key_field.size());
  if (id_end == key_field.size() || id_end == std::string_view::npos) return std::nullopt;
  PageCall call;
  call.id = std::atoll(std::string(message.substr(key_field.size(), id_end - key_field.size())).c_str());
  Invocation& inv = call.invocation;
  inv.window_label = label;
  inv.local_page = true;
  if (message.size() > kMaxPageMessage) {
    call.refusal = "IPC message too large (" + std::to_string(message.size()) + " bytes)";
    return call;
  }
  // One reading, in the page's key order (event payloads pass on with it); the
  // dispatch copy of the arguments is converted from it rather than read again.
  ordered_json parsed;
  if (auto err = parse_json(message, parsed)) {
    // A page's string may hold half a UTF-16 pair, which JSON.stringify keeps as an escape and
    // no UTF-8 reader takes; say so rather than quote the reader.
    if (auto lone = lone_surrogate_escape(message))
      call.refusal =
          "invalid IPC message: a string holds the lone UTF-16 surrogate \\u" + *lone + ", which is not Unicode text";
    else
      call.refusal = "invalid IPC message: " + *err;
    return call;
  }
  if (!parsed.is_object()) {
    call.refusal = "invalid IPC message: not an object";
    return call;
  }
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) {
    call.refusal = "invalid IPC message: the command name must be a string";
    return call;
  }
  inv.command = cmd->get<std::string>();
  auto bytes = parsed.find("bytes");
  inv.bytes_payload = bytes != parsed.end() && *bytes == true;
  auto args = parsed.find("args");
  if (args == parsed.end()) {
    inv.args = json::object();
    return call;
  }
  const bool event = inv.command == "plugin:event|emit" || inv.command == "plugin:event|emit_to";
  if (event && args->is_object()) {
    json rest = json::object();
    for (auto it = args->begin(); it != args->end(); ++it)
      if (it.key() != "payload") rest[it.key()] = json(it.value());
    inv.args = std::move(rest);
    inv.ordered_args = std::make_shared<const ordered_json>(std::move(*args));
  } else {
    inv.args = json(*args);
  }
  return call;
}

std::string settle_script(long long id, const Outcome& o) {
  std::string value = o.ok() ? page_json(*o.value) : page_json(ordered_json(o.error));
  return "window.__KOVABOX__&&window.__KOVABOX__.__settle(" + std::to_string(id) + "," + (o.ok() ? "true" : "false") +
         "," + value + ")";
}

std::string event_script(const std::string& event, const std::string& payload_json) {
  return "window.__KOVABOX__&&window.__KOVABOX__.__event(" + json(event).dump() + "," + payload_json + ")";
}

}  // namespace kova::fw
