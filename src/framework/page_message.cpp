#include "src/framework/page_message.h"

#include <cstdlib>

namespace kova::fw {

std::string page_json(const ordered_json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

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
