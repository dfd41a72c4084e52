/*
 * Parses version texts into SemVer values and ranks them. A text is trimmed, cut at '+' and then
 * at '-', and what remains must be three numbers; the first failing step supplies the error.
 * Comparison goes from the core numbers to the pre-release and then the build metadata, and stops
 * at the first difference.
 */
#include "src/updater/semver.h"

#include <algorithm>

#include "src/updater/update_text.h"

namespace kova::updater {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ident_chars(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

Result<std::uint64_t> parse_number(std::string_view s, const char* what) {
  using R = Result<std::uint64_t>;
  if (s.empty()) return R::failure(std::string("empty ") + what + " number");
  if (!all_digits(s)) return R::failure(std::string("unexpected character in ") + what + " number");
  // A lone "0" passes; "01" does not.
  if (s.size() > 1 && s[0] == '0') return R::failure(std::string("leading zero in ") + what + " number");
  std::uint64_t v = 0;
  for (char c : s) {
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so v * 10 + d cannot wrap. For 18446744073709551616 the last step
    // has v = 1844674407370955161 and d = 6; the limit is 1844674407370955160, so it fails, while
    // a final 5 still fits.
    if (v > (UINT64_MAX - d) / 10) return R::failure(std::string(what) + " number does not fit in 64 bits");
    v = v * 10 + d;
  }
  return v;
}

// Yields at least one piece and keeps empty ones: "a..b" gives "a", "", "b" and "" gives one empty
// piece, which lets the callers reject them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) return out;
    start = p + 1;
  }
}

Result<std::vector<std::string>> parse_idents(std::string_view s, bool pre) {
  using R = Result<std::vector<std::string>>;
  const char* what = pre ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  for (auto id : split(s, '.')) {
    if (id.empty()) return R::failure(std::string("empty identifier in ") + what);
    if (!ident_chars(id)) return R::failure(std::string("unexpected character in ") + what);
    // Only pre-release identifiers refuse leading zeros: "1.0.5-01" fails, "1.0.5+01" parses.
    if (pre && all_digits(id) && id.size() > 1 && id[0] == '0')
      return R::failure("leading zero in pre-release identifier");
    out.emplace_back(id);
  }
  return out;
}

// Numeric texts by value without parsing (build metadata may exceed 64 bits).
int compare_numeric(std::string_view a, std::string_view b, bool longer_wins_tie) {
  // For all zeros find_first_not_of returns npos; min clamps it to the size, so substr gives an
  // empty text instead of throwing.
  std::string_view ta = a.substr(std::min(a.find_first_not_of('0'), a.size()));
  std::string_view tb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
  // Without leading zeros the longer text is the larger number ("10" over "9"), and at equal
  // length text order is numeric order.
  if (ta.size() != tb.size()) return ta.size() < tb.size() ? -1 : 1;
  if (int c = ta.compare(tb)) return c < 0 ? -1 : 1;
  if (longer_wins_tie && a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

int compare_idents(const std::vector<std::string>& a, const std::vector<std::string>& b, bool build) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    bool na = all_digits(a[i]), nb = all_digits(b[i]);
    int c;
    // A numeric identifier ranks below one with letters or hyphens; two of the latter compare as
    // plain text.
    if (na && nb)
      c = compare_numeric(a[i], b[i], build);
    else if (na != nb)
      c = na ? -1 : 1;
    else
      c = a[i] < b[i] ? -1 : (a[i] > b[i] ? 1 : 0);
    if (c) return c;
  }
  // All shared identifiers are equal, so the longer list wins: alpha < alpha.1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <typename T>
int cmp(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  using R = Result<SemVer>;
  if (text.empty()) return R::failure("empty string, expected a semver version");
  SemVer v;
  std::string_view core = text;
  // '+' must be cut before '-', since build metadata may contain hyphens: "1.0.0+a-b" has no
  // pre-release.
  std::size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    auto b = parse_idents(core.substr(plus + 1), false);
    if (!b) return R::failure(std::move(b.error));
    v.build = std::move(*b.value);
    core = core.substr(0, plus);
  }
  std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    auto p = parse_idents(core.substr(dash + 1), true);
    if (!p) return R::failure(std::move(p.error));
    v.pre = std::move(*p.value);
    core = core.substr(0, dash);
  }
  auto parts = split(core, '.');
  if (parts.size() != 3)
    return R::failure(parts.size() < 3 ? "expected major.minor.patch, found fewer numbers"
                                       : "expected major.minor.patch, found more numbers");
  const char* names[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(parts[static_cast<std::size_t>(i)], names[i]);
    if (!n) return R::failure(std::move(n.error));
    *fields[i] = *n.value;
  }
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above its own pre-releases; build metadata below works the other way, so
  // 1.0.0-rc.1 < 1.0.0 < 1.0.0+1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_idents(a.pre, b.pre, false)) return c;
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_idents(a.build, b.build, true);
}

Result<SemVer> parse_version_text(std::string_view text) {
  std::string_view t = trim_unicode_space(text);
  while (!t.empty() && t.front() == 'v') t.remove_prefix(1);
  return parse_semver(t);
}

Result<bool> is_newer_version(std::string_view manifest_version, std::string_view current) {
  using R = Result<bool>;
  auto m = parse_version_text(manifest_version);
  // Quotes the text as given, before trimming, so the message matches what the manifest held.
  if (!m) return R::failure("manifest version '" + std::string(manifest_version) + "' is invalid: " + m.error);
  auto c = parse_version_text(current);
  if (!c) return R::failure("current version '" + std::string(current) + "' is invalid: " + c.error);
  return R::success(compare_semver(*m.value, *c.value) > 0);
}

}  // namespace kova::updater
