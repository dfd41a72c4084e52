// The crash-report client: builds events (with the scope's user and
// breadcrumbs, contexts and, when missing, the current thread's stack),
// passes them through the before-send hook and hands them to the transport.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kova_version.h"

#include "src/telemetry/dsn.h"
#include "src/telemetry/envelope.h"
#include "src/telemetry/transport.h"

namespace kova::telemetry {

// Plain functions, so a hook cannot hold on to state.
using BeforeSendHook = nlohmann::json (*)(nlohmann::json event);
using BeforeBreadcrumbHook = nlohmann::json (*)(nlohmann::json breadcrumb);

inline const std::string kTelemetryClientName = std::string("kova-telemetry/") + kVersion;

struct ClientOptions {
  Dsn dsn;
  std::string release;
  std::string environment;
  std::size_t max_breadcrumbs = 100;
  bool attach_stacktrace = false;
  std::chrono::milliseconds shutdown_timeout{2000};
  BeforeSendHook before_send = nullptr;
  BeforeBreadcrumbHook before_breadcrumb = nullptr;
  std::string user_agent = kTelemetryClientName;
  // Transport limits; the endpoint fields are filled from the DSN.
  TransportOptions transport;
};

// Longest string kept in an event or breadcrumb, in bytes; longer ones are
// cut at a character boundary and marked with "...". Before the scrub hooks
// run, strings are cut to kPreScrubStringBytes so a huge text costs the rules
// bounded time; whatever that cut splits lies beyond the final cut.
inline constexpr std::size_t kMaxStringBytes = 16 * 1024;
inline constexpr std::size_t kPreScrubStringBytes = 64 * 1024;

class Client {
 public:
  explicit Client(ClientOptions options);
  ~Client();  // close()
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const ClientOptions& options() const { return options_; }

  // The scope's user record; none for no user.
  void set_user(std::optional<nlohmann::json> user);

  // Through the before-breadcrumb hook into the ring of the last
  // max_breadcrumbs breadcrumbs. A timestamp is added when missing.
  void add_breadcrumb(nlohmann::json breadcrumb);

  // Completes the event and queues it. Returns its event id, or "" when it
  // was not queued (client closed, queue full, rate limited).
  std::string capture_event(nlohmann::json event);
  std::string capture_message(std::string_view message, std::string_view level = "info");

  // Queues a ready envelope (the page bridge); false when it was not queued.
  bool send_envelope(Envelope envelope);

  // Waits up to `timeout` for the queue to drain.
  bool flush(std::chrono::milliseconds timeout);

  // Stops the client: waits up to the shutdown timeout for queued reports,
  // then drops the rest. Later calls do nothing.
  void close();
  bool closed() const;

  Transport::Stats transport_stats() const { return transport_->stats(); }

 private:
  ClientOptions options_;
  std::unique_ptr<Transport> transport_;
  mutable std::mutex mu_;
  bool closed_ = false;
  std::optional<nlohmann::json> user_;
  std::deque<nlohmann::json> breadcrumbs_;
  nlohmann::json contexts_;
};

// Cuts every string value in `value` longer than `max_bytes` (keys are kept).
void clamp_strings(nlohmann::json& value, std::size_t max_bytes);

// 32 lower-case hex digits of a random (version 4) UUID.
std::string new_event_id();

}  // namespace kova::telemetry
