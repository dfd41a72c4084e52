#include "src/telemetry/rate_limits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kova::telemetry {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Whole seconds, capped at a day so a hostile answer cannot silence reports for good.
std::optional<std::chrono::seconds> parse_seconds(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value) || value < 0) return std::nullopt;
  return std::chrono::seconds(static_cast<long long>(std::ceil(std::min(value, 86400.0))));
}

}  // namespace

void RateLimits::limit(const std::string& category, Clock::time_point until) {
  auto& slot = until_[category];
  slot = std::max(slot, until);
}

void RateLimits::update(long status, std::optional<std::string_view> header,
                        std::optional<std::string_view> retry_after, Clock::time_point now) {
  if (header) {
    std::string_view rest = *header;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string_view group = trim(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      auto colon = group.find(':');
      auto secs = parse_seconds(group.substr(0, colon));
      if (!secs) continue;
      std::string_view categories = colon == std::string_view::npos ? std::string_view() : group.substr(colon + 1);
      categories = categories.substr(0, categories.find(':'));
      if (trim(categories).empty()) {
        limit("", now + *secs);
        continue;
      }
      while (!categories.empty()) {
        auto semi = categories.find(';');
        std::string_view cat = trim(categories.substr(0, semi));
        categories = semi == std::string_view::npos ? std::string_view() : categories.substr(semi + 1);
        if (!cat.empty()) limit(std::string(cat), now + *secs);
      }
    }
    return;
  }
  if (status == 429) {
    auto secs = retry_after ? parse_seconds(*retry_after) : std::nullopt;
    limit("", now + secs.value_or(std::chrono::seconds(60)));
  }
}

bool RateLimits::is_limited(const std::string& category, Clock::time_point now) const {
  for (const auto& key : {std::string(), category}) {
    auto it = until_.find(key);
    if (it != until_.end() && it->second > now) return true;
  }
  return false;
}

bool RateLimits::filter(Envelope& envelope, Clock::time_point now) const {
  std::erase_if(envelope.items, [&](const EnvelopeItem& item) { return is_limited(item.category(), now); });
  return !envelope.items.empty();
}

}  // namespace kova::telemetry
