#include "src/telemetry/scrub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::telemetry {
namespace {

struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

const std::vector<TextCase>& text_cases() {
  static const std::vector<TextCase> cases = {
      // untouched
      {"plain text", "Failed to open window 3 (retrying)", "Failed to open window 3 (retrying)"},
      {"empty", "", ""},
      {"short key value", "token: abcde and secret=xyz", "token: abcde and secret=xyz"},
      {"at sign without dotted domain", "user@localhost said hi", "user@localhost said hi"},
      {"two-part dotted words", "libfoo12.so12345678 version.infoinfo", "libfoo12.so12345678 version.infoinfo"},
      {"short jwt segments", "abcdefg.abcdefgh.abcdefgh", "abcdefg.abcdefgh.abcdefgh"},
      {"short second-vendor key", "sk-abcdefghij012345678", "sk-abcdefghij012345678"},
      {"bare home folder", "ls /home/ now", "ls /home/ now"},
      {"placeholders stay", "Bearer *** <jwt> <email> /home/<user> C:\\Users\\<user> sk-ant-*** sk-***",
       "Bearer *** <jwt> <email> /home/<user> C:\\Users\\<user> sk-ant-*** sk-***"},
      {"new placeholders stay", "<private key> sk-proj-*** pg://u:***@db ghp_*** AKIA*** xoxb-*** ?key=***",
       "<private key> sk-proj-*** pg://u:***@db ghp_*** AKIA*** xoxb-*** ?key=***"},
      {"words that only look like forms", "basic setup, the key=, passwordless, AKIA short, xoxb-1",
       "basic setup, the key=, passwordless, AKIA short, xoxb-1"},
      {"url port without credentials", "https://example.com:8443/a@b", "https://example.com:8443/a@b"},

      // API keys
      {"first vendor key", "key sk-ant-api03-AbC_d-9xYz end", "key sk-ant-*** end"},
      {"second vendor key", "use sk-abcdefghij0123456789XYZ now", "use sk-*** now"},

      // bearer tokens
      {"bearer token", "Authorization: Bearer abc.def", "Authorization: Bearer ***"},
      {"bearer with tab and long token", "Bearer\teyJ_abc-123.x", "Bearer ***"},
      {"bearer with no-break space", "Bearer\u00a0tok3n", "Bearer ***"},
      {"bearer with ideographic space", "Bearer\u3000tok3n", "Bearer ***"},

      // JWT-like
      {"jwt", "got eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeK ok", "got <jwt> ok"},
      {"jwt after token word", "token: eyJhbGciOiJI.eyJzdWIiOiIx.SflKxwRJSMeK", "token: <jwt>"},
      {"any three long dotted runs", "module_name.function_name.line_number", "<jwt>"},

      // key = value secrets
      {"password equals", "password=hunter22", "password=***"},
      {"upper-case key word", "PASSWORD: hunter22", "PASSWORD: ***"},
      {"mixed-case key word", "ToKeN=abcdef", "ToKeN=***"},
      {"unicode case folding", "to\u212aen=abcdef", "to\u212aen=***"},
      {"json api_key", R"({"api_key": "abcdef123"})", R"({"api_key": "***"})"},
      {"api-key", "api-key=abcdef", "api-key=***"},
      {"apikey", "APIKEY = abcdef", "APIKEY = ***"},
      {"single quote goes with value", "secret='abcdefgh'", "secret=***'"},
      {"double quote stays in separator", "secret=\"abcdefgh\"", "secret=\"***\""},
      {"key word inside longer word", "mytoken=abcdef client_secret: zyxwvu", "mytoken=*** client_secret: ***"},
      {"value stops at other characters", "password=abc123def/rest", "password=***/rest"},

      // home-folder user names
      {"macos home", "/Users/alice/Library/Logs/x.log", "/Users/<user>/Library/Logs/x.log"},
      {"linux home", "open /home/bob/.kova/config.json failed", "open /home/<user>/.kova/config.json failed"},
      {"linux home non-ascii user", "/home/j\u00f6rg/x", "/home/<user>/x"},
      {"home ends at space", "/home/al ice", "/home/<user> ice"},
      {"home ends at quote", "'/home/bob' and \"/home/eve\" and `/home/mal`",
       "'/home/<user>' and \"/home/<user>\" and `/home/<user>`"},
      {"home ends at unicode space", "/home/bob\u2003x", "/home/<user>\u2003x"},
      {"windows home", R"(C:\Users\carol\AppData\x)", R"(C:\Users\<user>\AppData\x)"},
      {"windows home other drive", R"(D:\Users\dave\x)", R"(C:\Users\<user>\x)"},

      // e-mail addresses
      {"email in message", "contact user@example.com now", "contact <email> now"},
      {"email with plus and dots", "a+b.c@mail.example.org", "<email>"},
      {"email with unicode letters", "j\u00f6rg@ex\u00e4mple.de", "<email>"},

      // forms the common secret scanners know
      {"openai project key", "k=sk-proj-AbCdEf_12-XyZ0123456789abcdefghijkl end", "k=sk-proj-*** end"},
      {"openai service-account key", "sk-svcacct-AbCd1234efGH5678ijKL-mn_op", "sk-svcacct-***"},
      {"url password, dotless host", "postgres://admin:S3cr3tPw0rd@db:5432/app", "postgres://admin:***@db:5432/app"},
      {"url password, dotted host", "redis://:p4ss@cache.internal:6379", "redis://:***@cache.internal:6379"},
      {"authorization basic", "Authorization: Basic dXNlcjpodW50ZXIy", "Authorization: Basic ***"},
      {"authorization basic in json", R"({"authorization":"basic dXNlcjpodW50ZXIy"})",
       R"({"authorization":"basic ***"})"},
      {"lower-case bearer", "bearer abc.def", "bearer ***"},
      {"upper-case bearer", "BEARER eyJabc+/x==", "BEARER ***"},
      {"google key in query", "GET https://maps.example.com/api?key=AIzaSyA1b2C3d4E5f6G7h8I9j0KlMnOpQrStUvW&z=1",
       "GET https://maps.example.com/api?key=***&z=1"},
      {"google key alone", "AIzaSyA1b2C3d4E5f6G7h8I9j0KlMnOpQrStUvW", "AIza***"},
      {"github classic token", "ghp_0123456789abcdefghijABCDEFGHIJ012345", "ghp_***"},
      {"github fine-grained token", "github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz", "github_pat_***"},
      {"aws access key id", "id AKIAIOSFODNN7EXAMPLE used", "id AKIA*** used"},
      {"aws secret key", "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
       "aws_secret_access_key = ***"},
      {"slack bot token", "xoxb-123456789012-1234567890123-AbCdEfGhIjKl", "xoxb-***"},
      {"slack user token", "xoxp-1234-5678-90ab", "xoxp-***"},
      {"passwd", "passwd=hunter2 rest", "passwd=*** rest"},
      {"short password", "password=12345", "password=***"},
      {"short password in json", R"({"password": "abc"})", R"({"password": "***"})"},
      {"pem private key",
       "key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEow.IBAAKCAQEA\n/home/x\n-----END RSA PRIVATE KEY-----\nok",
       "key:\n<private key>\nok"},
      {"pem private key cut short", "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0", "<private key>"},
      {"percent-encoded home", "file%3A%2F%2F%2Fhome%2Falice%2F.kova%2Fx", "file%3A%2F%2F%2Fhome%2F<user>%2F.kova%2Fx"},
      {"percent-encoded macos home", "%2fUsers%2fj%C3%B6rg%2fx", "%2fUsers%2f<user>%2fx"},
      {"lower-case drive", R"(c:\Users\carol\x)", R"(c:\Users\<user>\x)"},
      {"lower-case users folder", R"(C:\users\carol\x)", R"(C:\users\<user>\x)"},
      {"all lower-case windows home", R"(open c:\users\carol\desktop)", R"(open c:\users\<user>\desktop)"},
      {"percent-encoded windows home", "C%3A%5CUsers%5Ccarol%5Cx", "C%3A%5CUsers%5C<user>%5Cx"},

      // several rules in one text, in table order
      {"bearer and email", "Bearer abc.def user@example.com", "Bearer *** <email>"},
      {"path with email", "/home/bob/user@example.com", "/home/<user>/<email>"},
  };
  return cases;
}

TEST(ScrubText, Rules) {
  for (const auto& c : text_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scrub_text(c.input), c.expected);
    // A second pass leaves the placeholders as they are.
    EXPECT_EQ(scrub_text(c.expected), c.expected);
  }
}

TEST(ScrubText, HugeText) {
  std::string text = "Bearer abc.def ";
  text += std::string(10 * 1024 * 1024, 'x');
  text += " user@example.com";
  std::string out = scrub_text(text);
  EXPECT_EQ(out.substr(0, 11), "Bearer *** ");
  EXPECT_EQ(out.substr(out.size() - 8), " <email>");
  EXPECT_EQ(out.size(), text.size() - 14 - 16 + 10 + 7);
}

TEST(ScrubText, InvalidUtf8IsAccepted) {
  std::string text = "\xff\xfe Bearer abc \xc3 /home/bob/x";
  EXPECT_EQ(scrub_text(text), "\xff\xfe Bearer *** \xc3 /home/<user>/x");
}

// Every field the hooks treat carries the same secrets; fields they leave
// alone carry them too and must come back unchanged.
const std::string kSecret = "Bearer abc.def at /home/alice/src from user@example.com";
const std::string kMasked = "Bearer *** at /home/<user>/src from <email>";

nlohmann::json breadcrumb_with_secrets() {
  return {{"type", "http"},
          {"category", kSecret},
          {"level", "info"},
          {"timestamp", 1700000000.5},
          {"message", kSecret},
          {"data", {{kSecret, kSecret}, {"nested", {kSecret, {{"deep", kSecret}}, 7, true, nullptr}}}}};
}

nlohmann::json frame_with_secrets() {
  return {{"filename", kSecret}, {"abs_path", kSecret},     {"function", kSecret},     {"module", kSecret},
          {"package", kSecret},  {"context_line", kSecret}, {"vars", {{"a", kSecret}}}};
}

nlohmann::json event_with_secrets(bool bare_lists) {
  nlohmann::json exception = {{"type", kSecret},
                              {"value", kSecret},
                              {"module", kSecret},
                              {"mechanism", {{"type", kSecret}}},
                              {"stacktrace", {{"frames", {frame_with_secrets()}}}},
                              {"raw_stacktrace", {{"frames", {frame_with_secrets()}}}}};
  nlohmann::json thread = {{"name", kSecret}, {"stacktrace", {{"frames", {frame_with_secrets()}}}}};
  auto list = [&](nlohmann::json v) { return bare_lists ? v : nlohmann::json{{"values", v}}; };
  return {{"message", kSecret},
          {"logentry", {{"message", kSecret}}},
          {"culprit", kSecret},
          {"transaction", kSecret},
          {"logger", kSecret},
          {"fingerprint", {kSecret}},
          {"user", {{"id", kSecret}}},
          {"request", {{"url", kSecret}}},
          {"contexts", {{"app", {{"x", kSecret}}}}},
          {"tags", {{"process", "page"}, {"other", kSecret}}},
          {"release", "kova@1.0.4"},
          {"environment", "production"},
          {"server_name", kSecret},
          {"modules", {{"m", kSecret}}},
          {"exception", list(nlohmann::json::array({exception}))},
          {"stacktrace", {{"frames", {frame_with_secrets()}}}},
          {"threads", list(nlohmann::json::array({thread}))},
          {"breadcrumbs", list(nlohmann::json::array({breadcrumb_with_secrets()}))},
          {"extra", {{"a", kSecret}, {kSecret, {{"b", {kSecret, 1.5, false}}}}, {"n", 5}}}};
}

struct FieldCase {
  std::string pointer;  // inside the wrapped form; "/values" dropped for bare lists
  bool scrubbed;
};

const std::vector<FieldCase> kEventFields = {
    {"/message", true},
    {"/exception/values/0/value", true},
    {"/exception/values/0/stacktrace/frames/0/filename", true},
    {"/exception/values/0/stacktrace/frames/0/abs_path", true},
    {"/stacktrace/frames/0/filename", true},
    {"/stacktrace/frames/0/abs_path", true},
    {"/threads/values/0/stacktrace/frames/0/filename", true},
    {"/threads/values/0/stacktrace/frames/0/abs_path", true},
    {"/threads/values/0/stacktrace/frames/0/package", true},  // module path of native frames
    {"/breadcrumbs/values/0/message", true},
    {"/breadcrumbs/values/0/data/" + kSecret, true},
    {"/breadcrumbs/values/0/data/nested/0", true},
    {"/breadcrumbs/values/0/data/nested/1/deep", true},
    {"/extra/a", true},
    {"/extra/" + kSecret + "/b/0", true},

    {"/logentry/message", false},
    {"/culprit", false},
    {"/transaction", false},
    {"/logger", false},
    {"/fingerprint/0", false},
    {"/user/id", false},
    {"/request/url", false},
    {"/contexts/app/x", false},
    {"/tags/other", false},
    {"/server_name", false},
    {"/modules/m", false},
    {"/exception/values/0/type", false},
    {"/exception/values/0/module", false},
    {"/exception/values/0/mechanism/type", false},
    {"/exception/values/0/stacktrace/frames/0/function", false},
    {"/exception/values/0/stacktrace/frames/0/module", false},
    {"/exception/values/0/stacktrace/frames/0/package", false},
    {"/exception/values/0/stacktrace/frames/0/context_line", false},
    {"/exception/values/0/stacktrace/frames/0/vars/a", false},
    {"/exception/values/0/raw_stacktrace/frames/0/abs_path", false},
    {"/stacktrace/frames/0/function", false},
    {"/threads/values/0/name", false},
    {"/threads/values/0/stacktrace/frames/0/function", false},
    {"/breadcrumbs/values/0/category", false},
};

std::string bare(std::string pointer) {
  for (const char* list : {"/exception/values", "/threads/values", "/breadcrumbs/values"}) {
    std::string from = list;
    if (pointer.rfind(from, 0) == 0) pointer = from.substr(0, from.size() - 7) + pointer.substr(from.size());
  }
  return pointer;
}

// json_pointer needs "~1" for slashes inside keys.
nlohmann::json::json_pointer ptr(const std::string& p) {
  std::size_t secret_at = p.find(kSecret);
  if (secret_at == std::string::npos) return nlohmann::json::json_pointer(p);
  std::string key;
  for (char c : kSecret) key += c == '/' ? std::string("~1") : std::string(1, c);
  return nlohmann::json::json_pointer(p.substr(0, secret_at) + key + p.substr(secret_at + kSecret.size()));
}

TEST(ScrubEvent, TreatsExactlyTheNamedFields) {
  for (bool bare_lists : {false, true}) {
    SCOPED_TRACE(bare_lists ? "bare lists" : "wrapped lists");
    nlohmann::json out = scrub_event(event_with_secrets(bare_lists));
    for (const auto& f : kEventFields) {
      std::string p = bare_lists ? bare(f.pointer) : f.pointer;
      SCOPED_TRACE(p);
      ASSERT_TRUE(out.contains(ptr(p)));
      EXPECT_EQ(out.at(ptr(p)), f.scrubbed ? kMasked : kSecret);
    }
    EXPECT_EQ(out["tags"]["process"], kNativeProcessTag);
    EXPECT_EQ(out["release"], "kova@1.0.4");
    EXPECT_EQ(out["extra"]["n"], 5);
    auto& data = out.at(ptr(bare_lists ? "/breadcrumbs/0/data" : "/breadcrumbs/values/0/data"));
    EXPECT_EQ(data["nested"][2], 7);
    EXPECT_EQ(data["nested"][3], true);
    EXPECT_TRUE(data["nested"][4].is_null());
  }
}

TEST(ScrubEvent, ProcessTagAddedOrReplaced) {
  EXPECT_EQ(scrub_event(nlohmann::json::object())["tags"]["process"], kNativeProcessTag);
  EXPECT_EQ(scrub_event({{"tags", {{"process", "x"}, {"k", "v"}}}})["tags"],
            (nlohmann::json{{"process", kNativeProcessTag}, {"k", "v"}}));
}

TEST(ScrubEvent, PageEventFieldsKeepTheirTags) {
  nlohmann::json event = {{"tags", {{"process", "page"}}}, {"message", kSecret}};
  scrub_event_fields(event);
  EXPECT_EQ(event["tags"]["process"], "page");
  EXPECT_EQ(event["message"], kMasked);
}

TEST(ScrubEvent, OddShapesPassUnchanged) {
  for (nlohmann::json odd : {nlohmann::json(nullptr), nlohmann::json(3), nlohmann::json::array({kSecret})}) {
    EXPECT_EQ(scrub_breadcrumb(odd), odd);
  }
  nlohmann::json event = {{"message", 5},
                          {"exception", "x"},
                          {"threads", {{"values", {1, "a"}}}},
                          {"stacktrace", {{"frames", "none"}}},
                          {"breadcrumbs", 3}};
  nlohmann::json out = scrub_event(event);
  out.erase("tags");
  EXPECT_EQ(out, event);
  // A message in object form is the message too.
  EXPECT_EQ(scrub_event({{"message", {{"formatted", kSecret}}}})["message"]["formatted"], kMasked);
}

TEST(ScrubBreadcrumb, MessageAndDataOnly) {
  nlohmann::json out = scrub_breadcrumb(breadcrumb_with_secrets());
  EXPECT_EQ(out["message"], kMasked);
  EXPECT_EQ(out["category"], kSecret);
  EXPECT_EQ(out["type"], "http");
  EXPECT_EQ(out["timestamp"], 1700000000.5);
  ASSERT_TRUE(out["data"].contains(kSecret));  // keys unchanged
  EXPECT_EQ(out["data"][kSecret], kMasked);
  EXPECT_EQ(out["data"]["nested"], (nlohmann::json{kMasked, {{"deep", kMasked}}, 7, true, nullptr}));
}

}  // namespace
}  // namespace kova::telemetry
