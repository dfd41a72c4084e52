#include "src/framework/scopes.h"

#include <re2/re2.h>

#include "src/framework/acl.h"

namespace kova::fw {

bool opener_allows(const std::vector<std::string>& scope, const std::string& url) {
  for (const auto& p : scope)
    if (glob_match(p, url)) return true;
  return false;
}

bool shell_open_allows(const std::string& pattern, const std::string& target) {
  RE2 re(pattern);
  return re.ok() && RE2::PartialMatch(target, re);
}

std::vector<std::string> deep_link_of_args(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& schemes) {
  if (argv.size() != 2) return {};
  for (const auto& s : schemes)
    if (argv[1].rfind(s + ":", 0) == 0) return {argv[1]};
  return {};
}

std::vector<std::string> deep_links_from_args(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& schemes) {
  std::vector<std::string> own;
  for (const auto& a : argv)
    if (own.empty() || a != "--automation") own.push_back(a);
  return deep_link_of_args(own, schemes);
}

}  // namespace kova::fw
