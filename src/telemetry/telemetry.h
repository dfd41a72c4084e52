// Crash-reporting set-up of the shell: reads the telemetry section of
// config.json and, when crash reports are on, starts the process-wide client.
//
// The endpoint is the build setting KOVA_SENTRY_DSN. For tests only, the
// environment variable KOVA_TEST_SENTRY_DSN replaces it when it names a
// loopback host (127.0.0.0/8, ::1, localhost); a value that does not parse or
// names another host leaves crash reporting off, so it can never send
// reports off the machine.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/config/kova_config.h"
#include "src/telemetry/client.h"

namespace kova::telemetry {

inline const std::string kTelemetryRelease = std::string("kova@") + kVersion;
inline constexpr const char* kTelemetryEnvironment = "production";
inline constexpr std::size_t kTelemetryMaxBreadcrumbs = 50;
inline constexpr std::chrono::milliseconds kTelemetryShutdownTimeout{2000};
inline constexpr const char* kTestDsnVariable = "KOVA_TEST_SENTRY_DSN";

// Keeps the process-wide client bound. Releasing it unbinds and closes the
// client, which waits up to the shutdown timeout for queued reports.
class TelemetryGuard {
 public:
  explicit TelemetryGuard(std::shared_ptr<Client> client);
  TelemetryGuard(TelemetryGuard&& other) noexcept;
  TelemetryGuard& operator=(TelemetryGuard&& other) noexcept;
  TelemetryGuard(const TelemetryGuard&) = delete;
  TelemetryGuard& operator=(const TelemetryGuard&) = delete;
  ~TelemetryGuard();

  // For the page bridge (the `sentry` plugin's commands).
  const std::shared_ptr<Client>& client() const { return client_; }

 private:
  void release();
  std::shared_ptr<Client> client_;
};

// Reads config.json and starts crash reporting when it says crash_reports
// true. Logs "[telemetry] Sentry initialized (release=kova@<version>)" once then.
// Also installs the std::terminate handler. No guard when off or unreadable.
std::optional<TelemetryGuard> init_telemetry();

// The same from a given section and endpoint text.
std::optional<TelemetryGuard> init_telemetry_with(const std::optional<config::TelemetryConfig>& config,
                                                  std::string_view dsn);

// The endpoint this run would use: the build setting, or the test override;
// none when the override is set but unusable.
std::optional<std::string> crash_report_dsn();

// The client options init_telemetry uses.
ClientOptions telemetry_client_options(Dsn dsn);

// The client bound to the process, if any.
std::shared_ptr<Client> current_client();

// Breadcrumb and event helpers on the bound client; no-ops without one.
void add_breadcrumb(nlohmann::json breadcrumb);
std::string capture_message(std::string_view message, std::string_view level = "info");

// Reports `message` as a fatal event (scrubbed, level fatal, unhandled) on
// the bound client; returns its event id or "" without a client.
std::string capture_fatal_error(std::string_view message, std::string_view type = "fatal_error");

// The fatal path of the shell: writes the message to standard error, reports
// it, releases the guard (waiting up to the shutdown timeout for queued
// reports) and ends the process with exit code 101.
[[noreturn]] void exit_on_fatal_error(std::string_view message, std::optional<TelemetryGuard>& guard);

// std::terminate (an uncaught exception, a noexcept violation) then takes the
// same path: the exception's type and text are reported, the bound client is
// closed and the process exits with 101. Also makes the fatal path report to
// the bound client. Installed whether crash reporting is on or off.
void install_terminate_handler();

}  // namespace kova::telemetry
