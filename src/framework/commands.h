#pragma once
// The application's own commands (called without a plugin prefix). Each module registers its group
// beside its code; the application lists the groups in one table.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "src/framework/app.h"

namespace kova::fw {

struct Command {
  CommandFn fn;
  bool background = false;  // runs on a thread of its own; the reply settles when it finishes
};

using CommandGroup = std::map<std::string, Command>;

class CommandTable {
 public:
  // A name in two groups ends the process: one of them would never be reached.
  explicit CommandTable(const std::vector<CommandGroup>& groups);
  // False when the name is none of its commands.
  bool handle(App& app, const Invocation& inv, Reply reply) const;
  std::size_t size() const { return commands_.size(); }
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command> commands_;
};

}  // namespace kova::fw

// Reads argument `var` of `call` with a reader of args.h, or settles `reply` with the argument error
// and returns from the command.
#define KOVA_ARG(var, reader, ...)                                              \
  auto var##_r = ::kova::fw::reader(call, __VA_ARGS__);                         \
  if (!var##_r.ok()) return reply(::kova::fw::Outcome::failure(var##_r.error)); \
  auto var = std::move(*var##_r.value)
