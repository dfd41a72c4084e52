// DSN parsing, envelopes and the service's rate limits.
#include <gtest/gtest.h>

#include <variant>

#include "src/telemetry/dsn.h"
#include "src/telemetry/envelope.h"
#include "src/telemetry/rate_limits.h"

namespace kova::telemetry {
namespace {

TEST(Dsn, Valid) {
  struct Case {
    const char* text;
    const char* url;
    const char* key;
    bool loopback;
  };
  const Case cases[] = {
      {"https://0123456789abcdef0123456789abcdef@o1.ingest.example.io/42",
       "https://o1.ingest.example.io/api/42/envelope/", "0123456789abcdef0123456789abcdef", false},
      {"http://key@127.0.0.1:9000/7", "http://127.0.0.1:9000/api/7/envelope/", "key", true},
      {"http://key:oldsecret@localhost/sub/path/3/", "http://localhost/sub/path/api/3/envelope/", "key", true},
      {"http://k@[::1]:8080/1", "http://[::1]:8080/api/1/envelope/", "k", true},
      {"https://k@127.200.0.1/1", "https://127.200.0.1/api/1/envelope/", "k", true},
      {"https://k@128.0.0.1/1", "https://128.0.0.1/api/1/envelope/", "k", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto dsn = parse_dsn(c.text);
    ASSERT_TRUE(dsn);
    EXPECT_EQ(dsn->envelope_url(), c.url);
    EXPECT_EQ(dsn->public_key, c.key);
    EXPECT_EQ(dsn->is_loopback(), c.loopback);
    EXPECT_EQ(dsn->auth_header("c/1"), std::string("Sentry sentry_version=7, sentry_client=c/1, sentry_key=") + c.key);
  }
}

TEST(Dsn, Invalid) {
  for (const char* text : {"",
                           "not a dsn",
                           "ftp://k@host/1",
                           "https://host/1",
                           "https://@host/1",
                           "https://k@/1",
                           "https://k@host",
                           "https://k@host/",
                           "https://k@host:0/1",
                           "https://k@host:65536/1",
                           "https://k@host:12x/1",
                           "https://k@host:/1",
                           "https://k@host/1?x=y",
                           "https://k@host/1#f",
                           "https://k@ho st/1",
                           "https://k-ey@host/1",
                           "https://k@[::1/1",
                           "https://k@[nothex]/1",
                           "https://k@host\\evil/1",
                           "https://k@host/1\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_dsn(text));
  }
}

Envelope parsed(std::string_view text) {
  auto r = parse_envelope(text);
  if (!r) ADD_FAILURE() << r.error;
  return r ? *r.value : Envelope{};
}

TEST(Envelope, ParsesBothPayloadForms) {
  // Lengths count bytes, and a payload with a length may hold line breaks.
  std::string text =
      "{\"event_id\":\"abc\"}\n"
      "{\"type\":\"event\"}\n{\"message\":\"h\u00e9\"}\n"
      "{\"type\":\"attachment\",\"length\":7}\nab\ncd\xc3\xa9\n"
      "{\"type\":\"session\"}\n{\"sid\":\"1\"}";
  Envelope env = parsed(text);
  EXPECT_EQ(env.header["event_id"], "abc");
  ASSERT_EQ(env.items.size(), 3u);
  EXPECT_EQ(env.items[0].type(), "event");
  EXPECT_EQ(env.items[0].payload, "{\"message\":\"h\u00e9\"}");
  EXPECT_EQ(env.items[1].payload, "ab\ncd\xc3\xa9");
  EXPECT_EQ(env.items[2].payload, "{\"sid\":\"1\"}");
  EXPECT_EQ(env.items[0].category(), "error");
  EXPECT_EQ(env.items[1].category(), "attachment");
  EXPECT_EQ(env.items[2].category(), "session");

  // Serializing writes exact lengths; parsing that again gives the same items.
  Envelope again = parsed(env.serialize());
  ASSERT_EQ(again.items.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(again.items[i].payload, env.items[i].payload);
  EXPECT_NE(env.serialize().find("{\"length\":7,\"type\":\"attachment\"}\nab\ncd"), std::string::npos);
}

TEST(Envelope, HeaderOnlyAndTrailingLineBreaks) {
  EXPECT_TRUE(parsed("{}").items.empty());
  EXPECT_EQ(parsed("{}\n{\"type\":\"event\"}\n{}\n\n").items.size(), 1u);
}

TEST(Envelope, RejectsMalformed) {
  std::string deep = "{}\n{\"type\":\"event\",\"x\":" + std::string(200, '[') + std::string(200, ']') + "}\n{}";
  for (std::string text :
       {std::string(""), std::string("not json"), std::string("[1]\n"), std::string("{}\nnot json\n{}"),
        std::string("{}\n{\"length\":2}\nab"), std::string("{}\n{\"type\":\"event\",\"length\":10}\nab"),
        std::string("{}\n{\"type\":\"event\",\"length\":-1}\nab"),
        std::string("{}\n{\"type\":\"event\",\"length\":\"2\"}\nab"),
        std::string("{}\n{\"type\":\"event\",\"length\":1}\nabc"), std::string("\xef\xbb\xbf{}"), deep}) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_FALSE(parse_envelope(text).ok());
  }
}

TEST(Envelope, DumpReplacesInvalidUtf8) { EXPECT_EQ(dump_json(nlohmann::json("a\xff")), "\"a\xef\xbf\xbd\""); }

TEST(RateLimits, HeadersAndRetryAfter) {
  using namespace std::chrono_literals;
  auto t0 = RateLimits::Clock::now();
  struct Case {
    const char* name;
    long status;
    std::optional<std::string> header;
    std::optional<std::string> retry_after;
    std::vector<std::pair<std::string, bool>> limited_at_10s;  // category -> limited 10 s later
  };
  const Case cases[] = {
      {"categories",
       200,
       "60:error;transaction:key, 5:session:organization",
       std::nullopt,
       {{"error", true}, {"transaction", true}, {"session", false}, {"default", false}}},
      {"all categories", 429, "30::organization", std::nullopt, {{"error", true}, {"session", true}}},
      {"expired", 429, "5:error:key", std::nullopt, {{"error", false}}},
      {"retry-after", 429, std::nullopt, "20", {{"error", true}, {"attachment", true}}},
      {"429 without headers", 429, std::nullopt, std::nullopt, {{"error", true}}},
      {"unreadable retry-after", 429, std::nullopt, "soon", {{"error", true}}},
      {"500 is no limit", 500, std::nullopt, "20", {{"error", false}}},
      {"garbage header", 200, "x:error, :error, -5:error", std::nullopt, {{"error", false}}},
      {"header wins over retry-after", 429, "1:error", "100", {{"error", false}, {"session", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RateLimits limits;
    limits.update(c.status, c.header, c.retry_after, t0);
    for (const auto& [category, limited] : c.limited_at_10s) {
      EXPECT_EQ(limits.is_limited(category, t0 + 10s), limited) << category;
    }
  }
}

TEST(RateLimits, CappedAtADay) {
  using namespace std::chrono_literals;
  auto t0 = RateLimits::Clock::now();
  RateLimits limits;
  limits.update(429, "999999999999:error:key", std::nullopt, t0);
  EXPECT_TRUE(limits.is_limited("error", t0 + 23h));
  EXPECT_FALSE(limits.is_limited("error", t0 + 25h));
}

TEST(RateLimits, FilterDropsLimitedItems) {
  auto t0 = RateLimits::Clock::now();
  RateLimits limits;
  limits.update(200, "60:error:key", std::nullopt, t0);
  Envelope env = parsed("{}\n{\"type\":\"event\"}\n{}\n{\"type\":\"session\"}\n{}");
  EXPECT_TRUE(limits.filter(env, t0));
  ASSERT_EQ(env.items.size(), 1u);
  EXPECT_EQ(env.items[0].type(), "session");
  Envelope only_event = parsed("{}\n{\"type\":\"event\"}\n{}");
  EXPECT_FALSE(limits.filter(only_event, t0));
}

}  // namespace
}  // namespace kova::telemetry
