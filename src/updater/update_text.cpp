/*
 * Trims Unicode white space from UTF-8 text and turns times into the updater's texts. Trimming
 * asks two helpers for the byte length of the white space character at either end and cuts until
 * both give 0. Millisecond counts are split into days and time of day, and the days go through a
 * calendar conversion. Publication dates are checked field by field at fixed positions and printed
 * again with their own offset, without conversion to UTC.
 */
#include "src/updater/update_text.h"

#include <cstdio>

namespace kova::updater {

namespace {

// Length of the White_Space character at the start of `s`, or 0.
std::size_t space_at_start(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (s.size() >= 2 && c == 0xC2) {
    unsigned char d = static_cast<unsigned char>(s[1]);
    if (d == 0x85 || d == 0xA0) return 2;
  }
  if (s.size() >= 3) {
    unsigned char d = static_cast<unsigned char>(s[1]), e = static_cast<unsigned char>(s[2]);
    if (c == 0xE1 && d == 0x9A && e == 0x80) return 3;  // U+1680
    // The first test also lets third bytes below 0x80 through, so the inner one is needed to keep
    // only 0x80 to 0x8A of that range.
    if (c == 0xE2 && d == 0x80 && (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF)) {
      if (e >= 0x80) return 3;  // U+2000-200A, 2028, 2029, 202F
    }
    if (c == 0xE2 && d == 0x81 && e == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && d == 0x80 && e == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Tries suffixes of one to three bytes and accepts one only if a white space character fills it:
// for text ending in C2 A0, the lone A0 gives 0 and the pair gives 2.
std::size_t space_at_end(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (space_at_start(s.substr(s.size() - n)) == n) return n;
  return 0;
}

// Days since 1970-01-01 to a proleptic Gregorian date (eras of 400 years, years from March).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves day 0 to 0000-03-01, so a leap day is the last day of its year. Day 0 of 1970 becomes
  // 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1 January and, with the last
  // line's extra year, 1970.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Reads exactly n ASCII digits without a sign, so a result is not negative. Callers ask for at
// most four, which fits an int; use out only when this returns true.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
  while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
  return text;
}

std::uint64_t unix_millis(std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string iso8601_from_millis(std::uint64_t ms) {
  std::uint64_t secs = ms / 1000;
  unsigned millis = static_cast<unsigned>(ms % 1000);
  std::int64_t days = static_cast<std::int64_t>(secs / 86400);
  unsigned sod = static_cast<unsigned>(secs % 86400);
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ", static_cast<long long>(y), m, d, sod / 3600,
                sod / 60 % 60, sod % 60, millis);
  return buf;
}

std::string now_iso8601() { return iso8601_from_millis(unix_millis()); }

std::optional<std::string> format_publication_date(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, hour) ||
      s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
    return std::nullopt;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes kDays. Second 60 is let through for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  std::size_t pos = 19;
  std::string frac;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') frac += s[pos++];
    if (frac.empty() || frac.size() > 9) return std::nullopt;
  }
  // Pads to nine places, then strips zeros but keeps one digit: no fraction gives "0", and 250
  // gives "25".
  frac.resize(9, '0');
  while (frac.size() > 1 && frac.back() == '0') frac.pop_back();
  int off_sign = 1, off_h = 0, off_m = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    off_sign = s[pos] == '-' ? -1 : 1;
    if (!digits(s, pos + 1, 2, off_h) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, off_m) ||
        off_h > 23 || off_m > 59)
      return std::nullopt;
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  char buf[96];
  // The hour has no leading zero, and an offset of -00:00 prints with a plus.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %d:%02d:%02d.%s %c%02d:%02d:00", year, month, day, hour, minute,
                second, frac.c_str(), (off_sign < 0 && (off_h || off_m)) ? '-' : '+', off_h, off_m);
  return std::string(buf);
}

}  // namespace kova::updater
