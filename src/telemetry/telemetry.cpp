/*
 * Turns the configuration into one process-wide client and routes messages, breadcrumbs and fatal
 * errors to it. init_telemetry picks the endpoint, init_telemetry_with builds and binds the
 * client, and the returned guard unbinds and closes it again. The bound client sits in a
 * mutex-guarded hub that the helpers read through current_client, so they do nothing until binding
 * and after release. Uncaught exceptions and explicit fatal errors both end in fatal_exit, whose
 * reporter callbacks use that same hub.
 */
#include "src/telemetry/telemetry.h"

#include <cxxabi.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "src/lib/fatal.h"
#include "src/telemetry/scrub.h"
#include "src/telemetry/stacktrace.h"

#ifndef KOVA_SENTRY_DSN
#error "KOVA_SENTRY_DSN must be defined by the build"
#endif

namespace kova::telemetry {
namespace {

struct Hub {
  std::mutex mu;
  std::shared_ptr<Client> client;
};

// Never destroyed: a normal exit must not close (and wait for) the client.
Hub& hub() {
  static Hub* h = new Hub;
  return *h;
}

void bind_client(const std::shared_ptr<Client>& client) {
  std::lock_guard lock(hub().mu);
  hub().client = client;
}

// One exception value marked unhandled. `type` names the error, while `mechanism` tells how it
// arrived: "fatal" from capture_fatal_error, "terminate" from on_terminate.
nlohmann::json fatal_event(std::string_view message, std::string_view type, std::string_view mechanism) {
  return {
      {"level", "fatal"},
      {"exception",
       {{"values", nlohmann::json::array({{{"type", std::string(type)},
                                           {"value", std::string(message)},
                                           {"mechanism", {{"type", std::string(mechanism)}, {"handled", false}}}}})}}}};
}

// Builds the text from the exception in flight, if there is one. For `throw 7` the type is "int"
// and there is no what() text, so the whole message becomes the report's value; for a
// std::runtime_error the value is its what() alone, and standard error gets both type and text.
[[noreturn]] void on_terminate() {
  std::string type = "std::terminate";
  std::string text;
  std::string message = "terminate called without an active exception";
  if (std::exception_ptr current = std::current_exception()) {
    if (const std::type_info* info = abi::__cxa_current_exception_type()) type = demangle(info->name());
    // Rethrowing is the way to reach the object behind an exception_ptr. Types not derived from
    // std::exception must be caught too, or the exception would escape this noreturn handler.
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
    }
    message = "terminate called after throwing an instance of '" + type + "'";
    if (!text.empty()) message += "\n  what():  " + text;
  }
  fatal_exit(message, FatalReport{text.empty() ? message : text, type, "terminate"});
}

}  // namespace

TelemetryGuard::TelemetryGuard(std::shared_ptr<Client> client) : client_(std::move(client)) {}

TelemetryGuard::TelemetryGuard(TelemetryGuard&& other) noexcept : client_(std::move(other.client_)) {}

TelemetryGuard& TelemetryGuard::operator=(TelemetryGuard&& other) noexcept {
  if (this != &other) {
    release();
    client_ = std::move(other.client_);
  }
  return *this;
}

TelemetryGuard::~TelemetryGuard() { release(); }

// Does nothing on a guard that was moved from or already released, because its pointer is null
// then.
void TelemetryGuard::release() {
  if (!client_) return;
  {
    std::lock_guard lock(hub().mu);
    // A later init may have bound another client; that one stays bound when this older guard goes
    // away.
    if (hub().client == client_) hub().client.reset();
  }
  // Closed after the hub's lock is dropped: close can wait for queued reports, and current_client
  // would block other threads meanwhile.
  client_->close();
  client_.reset();
}

ClientOptions telemetry_client_options(Dsn dsn) {
  ClientOptions options;
  options.dsn = std::move(dsn);
  options.release = kTelemetryRelease;
  options.environment = kTelemetryEnvironment;
  options.max_breadcrumbs = kTelemetryMaxBreadcrumbs;
  options.attach_stacktrace = true;
  options.shutdown_timeout = kTelemetryShutdownTimeout;
  options.before_send = scrub_event;
  options.before_breadcrumb = scrub_breadcrumb;
  return options;
}

std::optional<std::string> crash_report_dsn() {
  const char* test_dsn = std::getenv(kTestDsnVariable);
  // An empty variable counts as unset. A set but unusable one yields nullopt instead of falling
  // back to the build's endpoint, so a mistyped test setting cannot send reports there.
  if (test_dsn && *test_dsn) {
    auto dsn = parse_dsn(test_dsn);
    if (!dsn || !dsn->is_loopback()) {
      std::fprintf(stderr, "[telemetry] %s is not a loopback DSN; crash reporting off\n", kTestDsnVariable);
      return std::nullopt;
    }
    return std::string(test_dsn);
  }
  return std::string(KOVA_SENTRY_DSN);
}

std::optional<TelemetryGuard> init_telemetry_with(const std::optional<config::TelemetryConfig>& config,
                                                  std::string_view dsn_text) {
  if (!config || !config->crash_reports) return std::nullopt;
  const std::string release = kTelemetryRelease;
  auto dsn = parse_dsn(dsn_text);
  if (!dsn) {
    std::fprintf(stderr, "[telemetry] the crash-report endpoint is not a valid DSN; crash reporting off\n");
    return std::nullopt;
  }
  auto client = std::make_shared<Client>(telemetry_client_options(std::move(*dsn)));
  bind_client(client);
  if (config->anon_id) client->set_user(nlohmann::json{{"id", *config->anon_id}});
  std::fprintf(stderr, "[telemetry] Sentry initialized (release=%s)\n", release.c_str());
  install_terminate_handler();
  return TelemetryGuard(std::move(client));
}

std::optional<TelemetryGuard> init_telemetry() {
  auto config = config::load_telemetry_config();
  // Checked before the endpoint is chosen, so a disabled configuration does not log a complaint
  // about the test variable.
  if (!config || !config->crash_reports) return std::nullopt;
  auto dsn = crash_report_dsn();
  if (!dsn) return std::nullopt;
  return init_telemetry_with(config, *dsn);
}

// Returns a shared pointer by value, so the client outlives a concurrent release while the caller
// is still using it outside the lock.
std::shared_ptr<Client> current_client() {
  std::lock_guard lock(hub().mu);
  return hub().client;
}

void add_breadcrumb(nlohmann::json breadcrumb) {
  if (auto client = current_client()) client->add_breadcrumb(std::move(breadcrumb));
}

std::string capture_message(std::string_view message, std::string_view level) {
  auto client = current_client();
  return client ? client->capture_message(message, level) : std::string();
}

std::string capture_fatal_error(std::string_view message, std::string_view type) {
  auto client = current_client();
  return client ? client->capture_event(fatal_event(message, type, "fatal")) : std::string();
}

void exit_on_fatal_error(std::string_view message, std::optional<TelemetryGuard>&) {
  // The guard's client is the bound one, which the fatal path reports to and closes.
  fatal_exit(message);
}

void install_terminate_handler() {
  // The callbacks look the client up when they run instead of capturing it. They therefore follow
  // a later rebind, and do nothing once the guard has been released.
  set_fatal_reporter(FatalReporter{[](const FatalReport& r) {
                                     if (auto client = current_client())
                                       client->capture_event(fatal_event(r.value, r.type, r.mechanism));
                                   },
                                   [] {
                                     // Waits up to the shutdown timeout for the queued reports.
                                     if (auto client = current_client()) client->close();
                                   }});
  std::set_terminate(on_terminate);
}

}  // namespace kova::telemetry
