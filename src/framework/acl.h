#pragma once
// Per-window access control for plugin commands. Application commands are not under it.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/lib/result.h"

namespace kova::fw {

struct Grant {
  std::vector<std::string> windows;  // exact window labels
  bool local_only = true;            // only the application's own pages
};

class AccessTable {
 public:
  void allow(std::string full_name, Grant grant);
  // None when the call may run; otherwise the refusal text.
  Error check(std::string_view full_name, std::string_view window_label, bool local_page) const;
  std::size_t size() const { return grants_.size(); }
  bool contains(std::string_view full_name) const;
  std::vector<std::string> names() const;

 private:
  struct Entry {
    std::string name;
    Grant grant;
  };
  std::vector<Entry> grants_;
};

std::string acl_refusal(std::string_view full_name);

// "*" in a pattern stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace kova::fw
