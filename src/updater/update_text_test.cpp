/*
 * Checks the updater's trimming and time texts against fixed strings, with cases at the edges of
 * the rules. The tests call the functions directly and need no fixture.
 */
#include "src/updater/update_text.h"

#include <gtest/gtest.h>

namespace kova::updater {
namespace {

TEST(UpdateTextTest, TimeTexts) {
  EXPECT_EQ(iso8601_from_millis(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(iso8601_from_millis(1748779200000ULL), "2025-06-01T12:00:00.000Z");
  // 2000 is divisible by 100 and still a leap year through the 400 rule; the next value is the
  // last millisecond with a four-digit year.
  EXPECT_EQ(iso8601_from_millis(951782400123ULL), "2000-02-29T00:00:00.123Z");
  EXPECT_EQ(iso8601_from_millis(253402300799999ULL), "9999-12-31T23:59:59.999Z");
  // A time before 1970 would wrap to a huge unsigned count without the clamp to 0.
  EXPECT_EQ(unix_millis(std::chrono::system_clock::time_point(std::chrono::seconds(-5))), 0u);
  EXPECT_EQ(now_iso8601().size(), 24u);
}

TEST(UpdateTextTest, PublicationDates) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  // The nullopt cases cover a leap day in a common year, a date without a time, a missing offset,
  // plain words, month 13 and trailing text.
  const Case cases[] = {
      {"2025-06-01T12:00:00Z", "2025-06-01 12:00:00.0 +00:00:00"},
      {"2025-06-01T09:05:03.250Z", "2025-06-01 9:05:03.25 +00:00:00"},
      {"2025-06-01T12:00:00.123456789+02:30", "2025-06-01 12:00:00.123456789 +02:30:00"},
      {"2025-06-01T12:00:00-05:00", "2025-06-01 12:00:00.0 -05:00:00"},
      {"2025-06-01T12:00:00-00:00", "2025-06-01 12:00:00.0 +00:00:00"},
      {"2024-02-29T00:00:00Z", "2024-02-29 0:00:00.0 +00:00:00"},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-06-01", std::nullopt},
      {"2025-06-01T12:00:00", std::nullopt},
      {"June 1st", std::nullopt},
      {"2025-13-01T00:00:00Z", std::nullopt},
      {"2025-06-01T12:00:00Zjunk", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(format_publication_date(c.in), c.out) << c.in;
}

TEST(UpdateTextTest, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_space(" \t\n beta \r"), "beta");
  EXPECT_EQ(trim_unicode_space("\xC2\xA0"
                               "beta"
                               "\xE3\x80\x80"),
            "beta");  // U+00A0, U+3000
  EXPECT_EQ(trim_unicode_space("\xE2\x80\xA8"
                               "beta"
                               "\xE2\x80\x8A"),
            "beta");  // U+2028, U+200A
  // U+200B ends in 8B, one past the 8A that closes the matched range.
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B"
                               "beta"),
            "\xE2\x80\x8B"
            "beta");  // zero-width space is not white space
  EXPECT_EQ(trim_unicode_space("   "), "");
}

}  // namespace
}  // namespace kova::updater
