/*
 * Answers by text alone what may be opened or shown, which argument is a deep link and which path
 * a request asks for; no state is kept between calls. A shell pattern is rewritten by
 * unicode_word_classes before RE2 compiles it. This process's own arguments lose the automation
 * flag and then take the same way as those of a second launch.
 */
#include "src/framework/scopes.h"

#include <re2/re2.h>

#include <cctype>
#include <optional>

#include "src/framework/acl.h"

namespace kova::fw {

bool opener_allows(const std::vector<std::string>& scope, const std::string& url) {
  // One matching glob is enough; an empty scope lets nothing through.
  for (const auto& p : scope)
    if (glob_match(p, url)) return true;
  return false;
}

namespace {

// RE2's \w is ASCII only; the pattern means letters and digits of any script.
std::string unicode_word_classes(const std::string& pattern) {
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // An escape is consumed as a pair, so `\[` or `\]` does not change in_class. A lone backslash
    // at the end is copied as it is.
    if (c == '\\' && i + 1 < pattern.size()) {
      char n = pattern[++i];
      // Inside brackets only the members are added, since the class is already open: `[\w.]+`
      // becomes `[\p{L}\p{N}_.]+`, while a bare `\w+` becomes `[\p{L}\p{N}_]+`.
      if (n == 'w')
        out += in_class ? "\\p{L}\\p{N}_" : "[\\p{L}\\p{N}_]";
      else
        out += std::string{c, n};
      continue;
    }
    if (c == '[' && !in_class)
      in_class = true;
    else if (c == ']' && in_class)
      in_class = false;
    out.push_back(c);
  }
  return out;
}

// The scheme of a URL (RFC 3986: a letter, then letters, digits, "+", "-", "."), lower-cased; none
// when `text` does not start with one.
std::optional<std::string> url_scheme(const std::string& text) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    // The test for 0x80 keeps non-ASCII bytes out even where the C locale counts them as letters.
    if (!ok || c >= 0x80) return std::nullopt;
    scheme.push_back(static_cast<char>(std::tolower(c)));
  }
  return scheme;
}

}  // namespace

bool shell_open_allows(const std::string& pattern, const std::string& target) {
  RE2 re(unicode_word_classes(pattern));
  // A pattern that does not compile allows nothing. PartialMatch accepts a match anywhere in the
  // target, so any anchor has to stand in the pattern itself.
  return re.ok() && RE2::PartialMatch(target, re);
}

std::vector<std::string> deep_link_of_args(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& schemes) {
  if (argv.size() != 2) return {};
  auto scheme = url_scheme(argv[1]);
  if (!scheme) return {};
  for (const auto& s : schemes) {
    std::string ours = s;
    for (auto& c : ours) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Schemes are case-insensitive; the link goes on with its scheme in the usual lower case.
    if (*scheme == ours) return {ours + argv[1].substr(scheme->size())};
  }
  return {};
}

std::vector<std::string> deep_links_from_args(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& schemes) {
  std::vector<std::string> own;
  // The first argument is the program path and is kept whatever it says. {app, --automation, x:y}
  // becomes {app, x:y}, which meets the count of two that deep_link_of_args asks for.
  for (const auto& a : argv)
    if (own.empty() || a != "--automation") own.push_back(a);
  return deep_link_of_args(own, schemes);
}

std::optional<std::string> own_origin_path(std::string_view origin, std::string_view uri) {
  // An empty origin would be a prefix of every URI, so it is refused first. The comparison is
  // case-sensitive.
  if (origin.empty() || uri.substr(0, origin.size()) != origin) return std::nullopt;
  std::string_view rest = uri.substr(origin.size());
  if (rest.empty()) return std::string("/");
  if (rest[0] == '/') return std::string(rest);
  // The path gets the slash the URI left out: "?x=1" becomes "/?x=1".
  if (rest[0] == '?' || rest[0] == '#') return "/" + std::string(rest);
  return std::nullopt;
}

namespace {

// Gives "" when there is no colon, or when a character that no scheme can hold comes before it.
std::string lower_scheme(std::string_view uri) {
  std::string out;
  for (char c : uri) {
    if (c == ':') return out;
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return "";
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return "";
}

}  // namespace

bool frame_may_show(std::string_view origin, std::string_view uri) {
  const std::string scheme = lower_scheme(uri);
  // Only the schemes are compared, so a page of our scheme is refused under any host.
  return scheme != "file" && scheme != lower_scheme(origin);
}

}  // namespace kova::fw
