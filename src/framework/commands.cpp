/*
 * Merges command groups into one table keyed by name, and runs an invocation on the calling thread
 * or on a detached one.
 */
#include "src/framework/commands.h"

#include <exception>
#include <thread>

namespace kova::fw {

CommandTable::CommandTable(const std::vector<CommandGroup>& groups) {
  for (const auto& group : groups)
    for (const auto& [name, command] : group)
      if (!commands_.emplace(name, command).second) fatal_exit("command " + name + " is registered twice");
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& entry : commands_) out.push_back(entry.first);
  return out;
}

bool CommandTable::handle(App& app, const Invocation& inv, Reply reply) const {
  auto it = commands_.find(inv.command);
  if (it == commands_.end()) return false;
  if (!it->second.background) {
    it->second.fn(app, inv, std::move(reply));
    return true;
  }
  // The thread may outlive this call, so it owns copies of inv, reply and fn; app is held by
  // reference and must outlive it.
  std::thread([&app, inv, reply, fn = it->second.fn]() mutable {
    try {
      // Passes a copy of reply, so the handler below can still use its own.
      fn(app, inv, reply);
    } catch (const std::exception& e) {
      reply(Outcome::failure("command " + inv.command + " failed: " + e.what()));
    }
  }).detach();
  return true;
}

}  // namespace kova::fw
