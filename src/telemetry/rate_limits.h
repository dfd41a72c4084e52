// Rate limits announced by the crash-report service, per data category.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "src/telemetry/envelope.h"

namespace kova::telemetry {

class RateLimits {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the limits of one response: "X-Sentry-Rate-Limits" (groups
  // "<seconds>:<categories>:<scope>..." separated by commas, categories by
  // semicolons, none meaning all), else on status 429 "Retry-After" seconds
  // (60 when missing or unreadable).
  void update(long status, std::optional<std::string_view> rate_limits_header,
              std::optional<std::string_view> retry_after_header, Clock::time_point now);

  bool is_limited(const std::string& category, Clock::time_point now) const;

  // Drops the items whose category is limited; false when none is left.
  bool filter(Envelope& envelope, Clock::time_point now) const;

 private:
  void limit(const std::string& category, Clock::time_point until);
  std::map<std::string, Clock::time_point> until_;  // "" = every category
};

}  // namespace kova::telemetry
