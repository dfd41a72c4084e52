// The client and the page bridge against a real HTTP endpoint on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "src/framework/testing/fake_app.h"
#include "src/lib/json_util.h"
#include "src/telemetry/client.h"
#include "src/telemetry/page_bridge.h"
#include "src/telemetry/page_plugin.h"
#include "src/telemetry/scrub.h"
#include "src/telemetry/telemetry.h"
#include "src/telemetry/testing/fake_endpoint.h"

namespace kova::telemetry {
namespace {

using namespace std::chrono_literals;
using testing::FakeEndpoint;
using Clock = std::chrono::steady_clock;

const std::string kSecret = "Bearer abc.def for user@example.com";
const std::string kMasked = "Bearer *** for <email>";

class ClientTest : public ::testing::Test {
 protected:
  std::unique_ptr<Client> make_client(const std::string& dsn = {}) {
    return std::make_unique<Client>(telemetry_client_options(*parse_dsn(dsn.empty() ? server.dsn() : dsn)));
  }
  nlohmann::json only_event() {
    EXPECT_TRUE(server.wait_for_events(1));
    auto events = server.events();
    return events.empty() ? nlohmann::json() : events.back();
  }
  FakeEndpoint server;
};

TEST_F(ClientTest, EventArrivesCompleteAndScrubbed) {
  auto client = make_client();
  client->set_user(nlohmann::json{{"id", "anon-1"}});
  client->add_breadcrumb({{"message", "opened /home/alice/notes"}, {"category", "ui"}});
  std::string id = client->capture_event({{"message", kSecret}, {"tags", {{"process", "other"}}}});
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}")));

  nlohmann::json event = only_event();
  EXPECT_EQ(event["event_id"], id);
  EXPECT_EQ(event["message"], kMasked);
  EXPECT_EQ(event["release"], kTelemetryRelease);
  EXPECT_EQ(event["environment"], "production");
  EXPECT_EQ(event["level"], "error");
  EXPECT_EQ(event["platform"], "native");
  EXPECT_EQ(event["tags"], (nlohmann::json{{"process", kNativeProcessTag}}));
  EXPECT_EQ(event["user"], (nlohmann::json{{"id", "anon-1"}}));
  for (const char* ctx : {"os", "runtime", "device"}) EXPECT_TRUE(event["contexts"].contains(ctx)) << ctx;
  EXPECT_EQ(event["breadcrumbs"]["values"][0]["message"], "opened /home/<user>/notes");
  // No stack trace of its own: the current thread's is attached.
  ASSERT_EQ(event["threads"]["values"].size(), 1u);
  EXPECT_FALSE(event["threads"]["values"][0]["stacktrace"]["frames"].empty());

  auto req = server.requests().back();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/42/envelope/");
  EXPECT_EQ(req.headers["content-type"], "application/x-sentry-envelope");
  EXPECT_NE(req.headers["x-sentry-auth"].find("sentry_key=0123456789abcdef0123456789abcdef"), std::string::npos);
  EXPECT_EQ(req.headers["user-agent"], kTelemetryClientName);
  EXPECT_EQ(req.envelope.header["event_id"], id);
  EXPECT_EQ(req.envelope.header["dsn"], server.dsn());
}

TEST_F(ClientTest, UserRecord) {
  struct Case {
    const char* name;
    std::optional<std::string> anon_id;
  };
  for (const Case& c : {Case{"no user", std::nullopt}, Case{"empty id", std::string()}}) {
    SCOPED_TRACE(c.name);
    auto client = make_client();
    if (c.anon_id) client->set_user(nlohmann::json{{"id", *c.anon_id}});
    client->capture_message("hello");
    ASSERT_TRUE(client->flush(5s));
    nlohmann::json event = server.events().back();
    if (c.anon_id) {
      EXPECT_EQ(event["user"], (nlohmann::json{{"id", ""}}));
    } else {
      EXPECT_FALSE(event.contains("user"));
    }
  }
}

TEST_F(ClientTest, KeepsTheLastFiftyBreadcrumbs) {
  auto client = make_client();
  for (int i = 0; i < 60; ++i) client->add_breadcrumb({{"message", "crumb " + std::to_string(i)}});
  client->capture_message("after sixty");
  auto crumbs = only_event()["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 50u);
  EXPECT_EQ(crumbs.front()["message"], "crumb 10");
  EXPECT_EQ(crumbs.back()["message"], "crumb 59");
  EXPECT_TRUE(crumbs.front().contains("timestamp"));
}

TEST_F(ClientTest, NoStackAddedWhenTheEventHasOne) {
  auto client = make_client();
  client->capture_event(
      {{"exception", {{"values", {{{"type", "E"}, {"stacktrace", {{"frames", {{{"function", "f"}}}}}}}}}}}});
  EXPECT_FALSE(only_event().contains("threads"));
}

TEST_F(ClientTest, FailingEndpointDoesNotStopLaterReports) {
  struct Case {
    const char* name;
    FakeEndpoint::Mode mode;
    int status;
  };
  for (const Case& c : {Case{"500", FakeEndpoint::Mode::Status, 500}, Case{"garbage", FakeEndpoint::Mode::Garbage, 0},
                        Case{"413", FakeEndpoint::Mode::Status, 413}}) {
    SCOPED_TRACE(c.name);
    FakeEndpoint local;
    local.set_mode(c.mode, c.status);
    Client client(telemetry_client_options(*parse_dsn(local.dsn())));
    EXPECT_FALSE(client.capture_message("first").empty());
    ASSERT_TRUE(client.flush(5s));
    EXPECT_EQ(client.transport_stats().failed, 1u);
    local.set_mode(FakeEndpoint::Mode::Ok);
    EXPECT_FALSE(client.capture_message("second").empty());
    ASSERT_TRUE(client.flush(5s));
    EXPECT_EQ(client.transport_stats().sent, 1u);
    EXPECT_EQ(local.requests().size(), 2u);
  }
}

TEST_F(ClientTest, HonoursRateLimits) {
  auto client = make_client();
  server.set_mode(FakeEndpoint::Mode::Status, 429, {"X-Sentry-Rate-Limits: 60:error:key"});
  client->capture_message("first");
  ASSERT_TRUE(client->flush(5s));
  server.set_mode(FakeEndpoint::Mode::Ok);
  EXPECT_EQ(client->capture_message("second"), "");
  ASSERT_TRUE(client->flush(5s));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(client->transport_stats().dropped, 1u);
}

TEST_F(ClientTest, HangingEndpointKeepsTheQueueBoundedAndCloseTimely) {
  server.set_mode(FakeEndpoint::Mode::Hang);
  auto client = make_client();
  for (int i = 0; i < 200; ++i) client->capture_message("event " + std::to_string(i));
  auto stats = client->transport_stats();
  EXPECT_LE(stats.queued, 32u);
  EXPECT_GE(stats.dropped, 200u - 33u);
  auto t0 = Clock::now();
  client->close();
  EXPECT_LT(Clock::now() - t0, kTelemetryShutdownTimeout + 1s);
  EXPECT_EQ(client->capture_message("after close"), "");
}

TEST_F(ClientTest, EndpointDownFailsQuickly) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // nothing listens there now
  auto client = make_client("http://k@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/1");
  for (int i = 0; i < 5; ++i) client->capture_message("lost");
  ASSERT_TRUE(client->flush(kTelemetryShutdownTimeout));
  EXPECT_EQ(client->transport_stats().failed, 5u);
}

TEST_F(ClientTest, HugeMessageIsCutAfterScrubbing) {
  auto client = make_client();
  std::string message = kSecret + " " + std::string(10 * 1024 * 1024, 'x') + " user@example.com";
  client->capture_message(message);
  EXPECT_LT(client->transport_stats().queued_bytes, 256u * 1024);
  std::string got = only_event()["message"];
  EXPECT_LE(got.size(), kMaxStringBytes);
  EXPECT_EQ(got.substr(0, kMasked.size()), kMasked);
  EXPECT_EQ(got.substr(got.size() - 3), "...");
}

TEST_F(ClientTest, InvalidUtf8InMessage) {
  auto client = make_client();
  client->capture_message("bad \xff\xfe bytes /home/alice");
  EXPECT_EQ(only_event()["message"], "bad \xef\xbf\xbd\xef\xbf\xbd bytes /home/<user>");
}

std::string page_envelope() {
  nlohmann::json event = {
      {"event_id", "0f0e0d0c0b0a09080706050403020100"},
      {"platform", "javascript"},
      {"tags", {{"window", "main"}}},
      {"exception",
       {{"values",
         {{{"type", "Error"},
           {"value", kSecret},
           {"stacktrace",
            {{"frames", {{{"filename", "kovabox://localhost/assets/index.js"}, {"function", "boom"}}}}}}}}}}},
      {"breadcrumbs", {{{"message", "mail to user@example.com"}, {"category", "console"}}}},
      {"extra", {{"note", "password=hunter22"}}}};
  return "{\"event_id\":\"0f0e0d0c0b0a09080706050403020100\",\"dsn\":\"https://x@dummy.invalid/0\"}\n"
         "{\"type\":\"event\"}\n" +
         event.dump() +
         "\n"
         "{\"type\":\"attachment\",\"length\":13,\"filename\":\"a.txt\"}\nuser@site.com\n"
         "{\"type\":\"replay_event\"}\n{\"urls\":[\"x\"]}\n"
         "{\"type\":\"session\"}\n{\"sid\":\"s1\",\"status\":\"ok\"}\n"
         "{\"type\":\"client_report\"}\n{\"discarded_events\":[]}\n";
}

TEST_F(ClientTest, PageEnvelopeIsScrubbedAndForwarded) {
  auto client = make_client();
  EXPECT_EQ(handle_page_envelope(*client, page_envelope()), std::nullopt);
  ASSERT_TRUE(server.wait_for_events(1));
  auto req = server.requests().back();
  std::vector<std::string> types;
  for (const auto& item : req.envelope.items) types.push_back(item.type());
  EXPECT_EQ(types, (std::vector<std::string>{"event", "session", "client_report"}));
  EXPECT_EQ(req.envelope.header["dsn"], server.dsn());
  EXPECT_EQ(req.envelope.header["event_id"], "0f0e0d0c0b0a09080706050403020100");

  nlohmann::json event = server.events().back();
  EXPECT_EQ(event["exception"]["values"][0]["value"], kMasked);
  EXPECT_EQ(event["breadcrumbs"][0]["message"], "mail to <email>");
  EXPECT_EQ(event["extra"]["note"], "password=***");
  EXPECT_EQ(event["tags"], (nlohmann::json{{"window", "main"}}));
  EXPECT_EQ(event["platform"], "javascript");
}

// Each secret form, as it was caught leaving in page reports, with the text
// that must not reach the endpoint.
struct SecretForm {
  std::string text;
  std::string secret;
};

const std::vector<SecretForm>& secret_forms() {
  static const std::vector<SecretForm> forms = {
      {"key sk-proj-AbCdEf_12-XyZ0123456789abcdefghijkl", "AbCdEf_12-XyZ0123456789"},
      {"sk-svcacct-AbCd1234efGH5678ijKL-mn_op", "AbCd1234efGH5678ijKL"},
      {"postgres://admin:S3cr3tPw0rd@db:5432/app", "S3cr3tPw0rd"},
      {"Authorization: Basic dXNlcjpodW50ZXIy", "dXNlcjpodW50ZXIy"},
      {"bearer l0wercaseT0ken", "l0wercaseT0ken"},
      {"https://maps.example.com/api?key=AIzaSyA1b2C3d4E5f6G7h8I9j0KlMnOpQrStUvW", "SyA1b2C3d4E5f6G7h8I9j0"},
      {"ghp_0123456789abcdefghijABCDEFGHIJ012345", "0123456789abcdefghijABCDEFGHIJ"},
      {"github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz", "11ABCDEFG0123456789_abcdef"},
      {"AKIAIOSFODNN7EXAMPLE", "IOSFODNN7EXAMPLE"},
      {"xoxb-123456789012-1234567890123-AbCdEfGhIjKl", "123456789012-1234567890123"},
      {"passwd=hunter2", "hunter2"},
      {"password=12345", "12345"},
      {"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQ\n-----END PRIVATE KEY-----",
       "MIIEvQIBADANBgkqhkiG9w0BAQ"},
      {"file%3A%2F%2F%2Fhome%2Falice77%2Fx", "alice77"},
      {R"(c:\users\carol77\x)", "carol77"},
      {"mail bob77@example.com", "bob77"},
  };
  return forms;
}

TEST_F(ClientTest, PageEnvelopeScrubsEveryFieldOfEverySecretForm) {
  auto client = make_client();
  const auto& forms = secret_forms();
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::string& s = forms[i].text;
    SCOPED_TRACE(s);
    nlohmann::json frame = {{"filename", s},     {"abs_path", s},      {"function", s},     {"module", s},
                            {"context_line", s}, {"pre_context", {s}}, {"vars", {{"v", s}}}};
    nlohmann::json event = {{"event_id", "0f0e0d0c0b0a09080706050403020100"},
                            {"release", "kovabox@1.2.3"},
                            {"environment", "production"},
                            {"platform", "javascript"},
                            {"message", s},
                            {"logentry", {{"message", s}, {"params", {s}}}},
                            {"exception",
                             {{"values",
                               {{{"type", s},
                                 {"value", s},
                                 {"module", s},
                                 {"mechanism", {{"type", s}}},
                                 {"stacktrace", {{"frames", {frame}}}}}}}}},
                            {"request",
                             {{"url", s},
                              {"query_string", s},
                              {"headers", {{"Referer", s}, {"Authorization", "x"}}},
                              {"cookies", {{"sid", "c00kieValue"}}}}},
                            {"tags", {{"window", s}}},
                            {"user", {{"id", s}, {"email", s}, {"username", s}, {"ip_address", s}}},
                            {"contexts", {{"browser", {{"name", s}}}}},
                            {"fingerprint", {s}},
                            {"culprit", s},
                            {"transaction", s},
                            {"breadcrumbs", {{{"category", s}, {"message", s}, {"data", {{"url", s}}}}}},
                            {"extra", {{"note", s}}}};
    nlohmann::json session = {
        {"sid", "s1"}, {"did", s}, {"status", "ok"}, {"attrs", {{"release", "kovabox@1.2.3"}, {"user_agent", s}}}};
    nlohmann::json sessions = {{"aggregates", {{{"started", "2026-01-01T00:00:00Z"}, {"did", s}}}},
                               {"attrs", {{"release", "kovabox@1.2.3"}, {"ip_address", s}}}};
    std::string envelope = "{}\n{\"type\":\"event\"}\n" + event.dump() + "\n{\"type\":\"session\"}\n" + session.dump() +
                           "\n{\"type\":\"sessions\"}\n" + sessions.dump() + "\n";
    ASSERT_EQ(handle_page_envelope(*client, envelope), std::nullopt);
    ASSERT_TRUE(server.wait_for_events(i + 1));
    auto req = server.requests().back();
    ASSERT_EQ(req.envelope.items.size(), 3u);
    for (const auto& item : req.envelope.items) {
      EXPECT_EQ(item.payload.find(forms[i].secret), std::string::npos) << item.type() << ": " << item.payload;
      EXPECT_EQ(item.payload.find("c00kieValue"), std::string::npos);
    }
    nlohmann::json got = server.events().back();
    EXPECT_EQ(got["release"], "kovabox@1.2.3");
    EXPECT_EQ(got["event_id"], "0f0e0d0c0b0a09080706050403020100");
    EXPECT_EQ(got["request"]["headers"]["Authorization"], "***");
    EXPECT_EQ(nlohmann::json::parse(req.envelope.items[1].payload)["attrs"]["release"], "kovabox@1.2.3");
  }
}

TEST_F(ClientTest, PageBreadcrumbsAreScrubbedWhole) {
  auto client = make_client();
  for (const auto& form : secret_forms()) {
    ASSERT_EQ(handle_page_breadcrumb(*client, {{"category", form.text}, {"type", "default"}, {"message", form.text}}),
              std::nullopt);
  }
  client->capture_message("native");
  std::string dumped = only_event()["breadcrumbs"].dump();
  for (const auto& form : secret_forms()) EXPECT_EQ(dumped.find(form.secret), std::string::npos) << form.secret;
}

TEST_F(ClientTest, PageEnvelopeErrors) {
  auto client = make_client();
  struct Case {
    const char* name;
    std::string envelope;
    std::string error_start;
  };
  const Case cases[] = {
      {"too large", std::string(kMaxPageEnvelopeBytes + 1, ' '), "envelope too large"},
      {"not an envelope", "hello", "invalid envelope header"},
      {"event not json", "{}\n{\"type\":\"event\"}\nnot json\n", "invalid event in envelope"},
      {"event not an object", "{}\n{\"type\":\"event\"}\n[1]\n", "invalid event in envelope"},
      {"length past the end", "{}\n{\"type\":\"event\",\"length\":99}\n{}\n", "envelope item longer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto error = handle_page_envelope(*client, c.envelope);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind(c.error_start, 0), 0u) << *error;
  }
  // Only items that are dropped anyway: accepted, nothing sent.
  EXPECT_EQ(handle_page_envelope(*client, "{}\n{\"type\":\"attachment\",\"length\":1}\nx\n"), std::nullopt);
  ASSERT_TRUE(client->flush(5s));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientTest, PageBreadcrumbsJoinNativeEvents) {
  auto client = make_client();
  EXPECT_EQ(handle_page_breadcrumb(
                *client, {{"message", "mail user@example.com"}, {"data", {{"auth", "token=abcdefgh"}, {"n", 3}}}}),
            std::nullopt);
  EXPECT_EQ(handle_page_breadcrumb(*client, "text"), "breadcrumb must be an object");
  EXPECT_EQ(handle_page_breadcrumb(*client, nlohmann::json::array()), "breadcrumb must be an object");
  client->capture_message("native");
  auto crumbs = only_event()["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 1u);
  EXPECT_EQ(crumbs[0]["message"], "mail <email>");
  EXPECT_EQ(crumbs[0]["data"], (nlohmann::json{{"auth", "token=***"}, {"n", 3}}));
}

// The pages reach the bridge through the plugin: its answers are what their calls settle with.
TEST_F(ClientTest, PluginCommandsAnswerThePages) {
  std::shared_ptr<Client> client = make_client();
  fw::testing::FakeApp app;
  fw::Builder b;
  b.plugin(make_sentry_plugin(client));
  fw::AppContext ctx;
  for (const char* cmd : {"plugin:sentry|envelope", "plugin:sentry|breadcrumb"})
    ctx.acl.allow(cmd, fw::Grant{{"main"}, true});
  b.apply_to(app, std::move(ctx));
  struct Case {
    const char* cmd;
    nlohmann::json args;
    std::string error;  // empty: resolves with null
  };
  const Case cases[] = {
      {"plugin:sentry|envelope", nlohmann::json::object(),
       "invalid args `envelope` for command `plugin:sentry|envelope`: command plugin:sentry|envelope missing "
       "required key envelope"},
      {"plugin:sentry|envelope",
       {{"envelope", 3}},
       "invalid args `envelope` for command `plugin:sentry|envelope`: invalid type: integer `3`, expected a string"},
      {"plugin:sentry|envelope", {{"envelope", "hello"}}, "invalid envelope header: "},
      {"plugin:sentry|envelope", {{"envelope", page_envelope()}}, ""},
      {"plugin:sentry|breadcrumb", nlohmann::json::object(),
       "invalid args `breadcrumb` for command `plugin:sentry|breadcrumb`: command plugin:sentry|breadcrumb missing "
       "required key breadcrumb"},
      {"plugin:sentry|breadcrumb", {{"breadcrumb", "text"}}, "breadcrumb must be an object"},
      {"plugin:sentry|breadcrumb", {{"breadcrumb", {{"message", "from the page"}}}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    auto r = app.call(c.cmd, c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error;
      EXPECT_TRUE(r.value->is_null());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    }
  }
  EXPECT_TRUE(server.wait_for_events(1));
}

TEST_F(ClientTest, ClosedClientTakesNothing) {
  auto client = make_client();
  client->close();
  client->add_breadcrumb({{"message", "late"}});
  EXPECT_EQ(client->capture_message("late"), "");
  EXPECT_EQ(handle_page_envelope(*client, page_envelope()), std::nullopt);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace kova::telemetry
