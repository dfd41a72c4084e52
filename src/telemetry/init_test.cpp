// What config.json decides, and the fatal paths of a real process against an
// endpoint on 127.0.0.1.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "src/lib/testing/test_support.h"
#include "src/telemetry/scrub.h"
#include "src/telemetry/telemetry.h"
#include "src/telemetry/testing/fake_endpoint.h"

extern char** environ;

namespace kova::telemetry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeEndpoint;
using Clock = std::chrono::steady_clock;

const std::string kInitLine = "[telemetry] Sentry initialized (release=" + kTelemetryRelease + ")\n";

using kova::testing::ScopedEnv;
using kova::testing::TempHome;

void write_config(const TempHome& home, const std::string& text) {
  kova::testing::write_file(home.kova() / "config.json", text);
}

// Moves on by one character after a match, so overlapping matches count too: aa occurs twice in
// aaa.
std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

// Runs init_telemetry on one config file after another and checks the guard, the bound client, the
// stderr line and, where reporting is on, the event that arrives. Reporting needs a literal true
// for crash_reports; a wrong type, a duplicated telemetry or crash_reports key, or a byte of
// invalid UTF-8 under an unrelated key leaves it off.
TEST(InitTelemetry, ConfigDecides) {
  struct Case {
    const char* name;
    std::optional<std::string> config;  // none: no file
    bool on;
    // None means that the event has no user at all, while an empty string still gives a user with
    // an empty id.
    std::optional<std::string> user_id;
  };
  const Case cases[] = {
      {"on", R"({"telemetry":{"crash_reports":true}})", true, std::nullopt},
      {"on with anon id", R"({"telemetry":{"crash_reports":true,"anon_id":"a-1"}})", true, "a-1"},
      {"on with empty anon id", R"({"telemetry":{"crash_reports":true,"anon_id":""}})", true, ""},
      {"on with other keys", R"({"updateChannel":"beta","telemetry":{"x":[1,{}],"crash_reports":true},"z":null})", true,
       std::nullopt},
      {"trailing line breaks", "{\"telemetry\":{\"crash_reports\":true}}\r\n\n", true, std::nullopt},
      {"off", R"({"telemetry":{"crash_reports":false,"anon_id":"a-1"}})", false, std::nullopt},
      {"crash_reports missing", R"({"telemetry":{}})", false, std::nullopt},
      {"crash_reports null", R"({"telemetry":{"crash_reports":null}})", false, std::nullopt},
      {"crash_reports string", R"({"telemetry":{"crash_reports":"true"}})", false, std::nullopt},
      {"crash_reports number", R"({"telemetry":{"crash_reports":1}})", false, std::nullopt},
      {"anon_id number", R"({"telemetry":{"crash_reports":true,"anon_id":5}})", false, std::nullopt},
      {"duplicated telemetry", R"({"telemetry":{"crash_reports":true},"telemetry":{"crash_reports":true}})", false,
       std::nullopt},
      {"duplicated crash_reports", R"({"telemetry":{"crash_reports":true,"crash_reports":true}})", false, std::nullopt},
      {"byte-order mark", "\xef\xbb\xbf{\"telemetry\":{\"crash_reports\":true}}", false, std::nullopt},
      {"trailing data", R"({"telemetry":{"crash_reports":true}} {})", false, std::nullopt},
      {"invalid utf-8 elsewhere", "{\"x\":\"\xff\",\"telemetry\":{\"crash_reports\":true}}", false, std::nullopt},
      {"other letter case", R"({"Telemetry":{"crash_reports":true}})", false, std::nullopt},
      {"telemetry null", R"({"telemetry":null})", false, std::nullopt},
      {"empty object", "{}", false, std::nullopt},
      {"empty file", "", false, std::nullopt},
      {"no file", std::nullopt, false, std::nullopt},
  };
  FakeEndpoint server;
  ScopedEnv dsn(kTestDsnVariable, server.dsn());
  // The server outlives the cases and keeps its events, so the expected number grows by one with
  // each case that is on.
  std::size_t expected_events = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    if (c.config) write_config(home, *c.config);
    ::testing::internal::CaptureStderr();
    {
      // The inner block ends the guard's life before stderr is read and the events are counted.
      auto guard = init_telemetry();
      EXPECT_EQ(guard.has_value(), c.on);
      EXPECT_EQ(current_client() != nullptr, c.on);
      if (guard) {
        EXPECT_EQ(guard->client(), current_client());
        EXPECT_FALSE(capture_message("config case").empty());
        ++expected_events;
      }
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, kInitLine), c.on ? 1u : 0u) << err;
    EXPECT_EQ(current_client(), nullptr);  // the guard's release unbinds it
    if (c.on) {
      // Releasing the guard flushed the report.
      auto events = server.events();
      ASSERT_EQ(events.size(), expected_events);
      if (c.user_id) {
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(events.back()["user"], (nlohmann::json{{"id", *c.user_id}}));
      } else {
        EXPECT_FALSE(events.back().contains("user"));
      }
    }
  }
}

// With reporting switched on in the config, a remote name, text that doesn't parse and a private
// address in the test variable must each stop initialization with one message.
TEST(InitTelemetry, TestEndpointMustBeLoopback) {
  TempHome home;
  write_config(home, R"({"telemetry":{"crash_reports":true}})");
  for (const char* dsn :
       {"https://0123456789abcdef0123456789abcdef@example.com/1", "not a dsn", "http://k@10.0.0.1:9/1"}) {
    SCOPED_TRACE(dsn);
    ScopedEnv env(kTestDsnVariable, std::string(dsn));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(init_telemetry());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "Sentry initialized"), 0u);
    EXPECT_EQ(count(err, "KOVA_TEST_SENTRY_DSN is not a loopback DSN"), 1u);
  }
}

TEST(InitTelemetry, BuildEndpointIsAnHttpsDsn) {
  ScopedEnv env(kTestDsnVariable, std::nullopt);
  auto text = crash_report_dsn();
  ASSERT_TRUE(text);
  auto dsn = parse_dsn(*text);
  ASSERT_TRUE(dsn);
  EXPECT_EQ(dsn->scheme, "https");
  EXPECT_EQ(dsn->public_key.size(), 32u);
}

TEST(InitTelemetry, InvalidEndpointLeavesReportingOff) {
  ::testing::internal::CaptureStderr();
  // The config and DSN go in directly, so the test writes no config file. The DSN has no @, so
  // parse_dsn refuses it.
  EXPECT_FALSE(init_telemetry_with(config::TelemetryConfig{true, std::nullopt}, "https://nokey/1"));
  EXPECT_EQ(count(::testing::internal::GetCapturedStderr(), "Sentry initialized"), 0u);
  EXPECT_EQ(current_client(), nullptr);
}

struct ProbeResult {
  // Stays -1 if the probe couldn't be started, which matches none of the expected codes.
  int exit_code = -1;
  std::string stderr_text;
  Clock::duration elapsed{};
};

// Runs the probe with HOME and the test endpoint set; kills it after 15 s.
ProbeResult run_probe(const TempHome& home, const std::string& dsn, const std::vector<std::string>& args) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    // The inherited values are dropped before the new ones are added, as a name listed twice could
    // resolve to the old one. Including = in the prefix spares names that merely begin with HOME.
    if (s.rfind("HOME=", 0) != 0 && s.rfind(std::string(kTestDsnVariable) + "=", 0) != 0) env_strings.push_back(s);
  }
  env_strings.push_back("HOME=" + home.path().string());
  env_strings.push_back(std::string(kTestDsnVariable) + "=" + dsn);
  std::vector<char*> envp;
  // Pointers are taken once env_strings is complete; a later push_back could reallocate it and
  // leave them dangling. The same holds for argv_strings below.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = {KOVA_FATAL_PROBE};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // A file needs no reader while the probe runs, whereas a full pipe would block it.
  std::string err_path = (home.path() / "probe.stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ProbeResult result;
  auto t0 = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, KOVA_FATAL_PROBE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start the probe: " << rc;
    return result;
  }
  int status = 0;
  for (;;) {
    // WNOHANG returns at once with 0 while the probe runs, which lets the loop watch the deadline.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (Clock::now() - t0 > 15s) {
      kill(pid, SIGKILL);
      // Waits without WNOHANG to reap the killed probe and fill in status, which normally becomes
      // 128 + 9 = 137 below.
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the probe did not end";
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  result.elapsed = Clock::now() - t0;
  // A death by signal is mapped as shells do it, so an abort, signal 6, gives 134 and can't pass
  // for 101.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(err_path);
  std::stringstream ss;
  ss << in.rdbuf();
  result.stderr_text = ss.str();
  return result;
}

// Holds a bearer token, an email address and a home directory, each of which kFatalMasked expects
// to be replaced.
const std::string kFatalMessage = "setup failed: Bearer abc.def for user@example.com in /home/alice/x";
const std::string kFatalMasked = "setup failed: Bearer *** for <email> in /home/<user>/x";

// gtest builds a new fixture for each test, so the home and the event list start fresh. SetUp
// writes the config before a test starts the probe, which finds it through the HOME that run_probe
// sets.
class FatalPath : public ::testing::Test {
 protected:
  void SetUp() override { write_config(home, R"({"telemetry":{"crash_reports":true,"anon_id":"anon-7"}})"); }
  TempHome home;
  FakeEndpoint server;
};

TEST_F(FatalPath, ReportsScrubbedThenExits101) {
  ProbeResult r = run_probe(home, server.dsn(), {"fatal", "60", kFatalMessage});
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_LT(r.elapsed, kTelemetryShutdownTimeout + 1s);
  EXPECT_EQ(count(r.stderr_text, kInitLine), 1u);
  // The local output keeps the message as it was; the report checked below carries the masked one.
  EXPECT_EQ(count(r.stderr_text, kFatalMessage + "\n"), 1u);
  // Sent before the process ended, not after.
  auto events = server.events();
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events[0];
  EXPECT_EQ(e["level"], "fatal");
  EXPECT_EQ(e["exception"]["values"][0]["value"], kFatalMasked);
  EXPECT_EQ(e["exception"]["values"][0]["mechanism"]["handled"], false);
  EXPECT_EQ(e["release"], kTelemetryRelease);
  EXPECT_EQ(e["environment"], "production");
  EXPECT_EQ(e["tags"]["process"], kNativeProcessTag);
  EXPECT_EQ(e["user"], (nlohmann::json{{"id", "anon-7"}}));
  auto crumbs = e["breadcrumbs"]["values"];
  // The probe is asked for 60 steps, 0 to 59, and the newest 50 are kept, so the oldest left is 60
  // - 50 = 10.
  ASSERT_EQ(crumbs.size(), 50u);
  EXPECT_EQ(crumbs.front()["message"], "step 10");
  EXPECT_EQ(crumbs.back()["message"], "step 59");
  EXPECT_FALSE(e["threads"]["values"][0]["stacktrace"]["frames"].empty());
}

TEST_F(FatalPath, UncaughtExceptionReportsThenExits101) {
  ProbeResult r = run_probe(home, server.dsn(), {"terminate", "0", kFatalMessage});
  EXPECT_EQ(r.exit_code, 101);
  // This is the wording of the verbose terminate handler in libstdc++, which must still appear
  // when reporting is on.
  EXPECT_NE(r.stderr_text.find("terminate called after throwing an instance of 'std::runtime_error'"),
            std::string::npos)
      << r.stderr_text;
  auto events = server.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["level"], "fatal");
  EXPECT_EQ(events[0]["exception"]["values"][0]["type"], "std::runtime_error");
  EXPECT_EQ(events[0]["exception"]["values"][0]["value"], kFatalMasked);
}

TEST_F(FatalPath, SlowOrDownEndpointDelaysExitByTheShutdownTimeoutAtMost) {
  struct Case {
    const char* name;
    FakeEndpoint::Mode mode;
  };
  for (const Case& c : {Case{"hanging", FakeEndpoint::Mode::Hang}, Case{"garbage", FakeEndpoint::Mode::Garbage},
                        Case{"500", FakeEndpoint::Mode::Status}}) {
    SCOPED_TRACE(c.name);
    // A server per case, so that one mode can't carry over to the next; the fixture's own server
    // gets no traffic here.
    FakeEndpoint local;
    local.set_mode(c.mode, 500);
    ProbeResult r = run_probe(home, local.dsn(), {"fatal", "3", kFatalMessage});
    EXPECT_EQ(r.exit_code, 101);
    // The timeout plus the start and end of a process.
    EXPECT_LT(r.elapsed, kTelemetryShutdownTimeout + 1500ms);
  }
}

TEST_F(FatalPath, NormalExitDoesNotWaitForReports) {
  // Set before the probe starts, so that a wait for delivery would show up in elapsed.
  server.set_mode(FakeEndpoint::Mode::Hang);
  ProbeResult r = run_probe(home, server.dsn(), {"quit", "0", "quitting"});
  EXPECT_EQ(r.exit_code, 0);
  // Waiting for the hanging endpoint would take the whole shutdown timeout.
  EXPECT_LT(r.elapsed, kTelemetryShutdownTimeout);
}

}  // namespace
}  // namespace kova::telemetry
