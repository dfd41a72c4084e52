/*
 * Keeps the list of granted commands and answers whether a window may call one. A call passes if a
 * single entry fits its name, window and page origin; otherwise the caller gets the refusal text.
 * The glob matcher stands apart from the table.
 */
#include "src/framework/acl.h"

#include <algorithm>

namespace kova::fw {

std::string acl_refusal(std::string_view full_name) {
  return "Command " + std::string(full_name) + " not allowed by ACL";
}

// Adds without looking for an earlier entry: a second grant for a name widens access, as check()
// tries them all.
void AccessTable::allow(std::string full_name, Grant grant) {
  grants_.push_back({std::move(full_name), std::move(grant)});
}

bool AccessTable::contains(std::string_view name) const {
  return std::any_of(grants_.begin(), grants_.end(), [&](const Entry& e) { return e.name == name; });
}

std::vector<std::string> AccessTable::names() const {
  std::vector<std::string> out;
  for (const auto& e : grants_) out.push_back(e.name);
  return out;
}

Error AccessTable::check(std::string_view name, std::string_view label, bool local) const {
  for (const auto& e : grants_) {
    if (e.name != name) continue;
    // Moves on instead of refusing, since a later entry of the same name may still fit.
    if (e.grant.local_only && !local) continue;
    if (std::find(e.grant.windows.begin(), e.grant.windows.end(), label) != e.grant.windows.end()) return std::nullopt;
  }
  return acl_refusal(name);
}

// Walks both strings and remembers the latest star and where its run ends. On a mismatch that run
// grows by one character and matching resumes after the star. "*bc" on "bbc": b matches, c fails
// against b, the run takes the first b, and "bc" then fits.
bool glob_match(std::string_view p, std::string_view t) {
  std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The text is used up, so nothing but stars may have been left in the pattern.
  return pi == p.size();
}

}  // namespace kova::fw
