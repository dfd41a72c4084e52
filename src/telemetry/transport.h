// HTTP transport for envelopes: a bounded queue drained by one background
// thread that posts each envelope with libcurl. Nothing here blocks the
// caller except flush and shutdown, and those only up to their timeout.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "src/telemetry/envelope.h"

namespace kova::telemetry {

struct TransportOptions {
  std::string url;   // envelope endpoint
  std::string auth;  // X-Sentry-Auth value
  std::string user_agent;
  bool no_proxy = false;  // loopback endpoints never go through a proxy
  std::size_t max_queued = 32;
  std::size_t max_queued_bytes = 8 * 1024 * 1024;
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds request_timeout{15000};
};

class Transport {
 public:
  explicit Transport(TransportOptions options);
  ~Transport();  // shutdown(0)
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Queues the envelope; false (and dropped) when the queue is full, the
  // transport is shut down, or the service's rate limits cover every item.
  bool send(Envelope envelope);

  // Waits until everything queued has been sent (or failed); false when the
  // timeout came first.
  bool flush(std::chrono::milliseconds timeout);

  // Stops taking envelopes, waits up to `timeout` for the queue to drain, then
  // abandons what is left, including a request in progress.
  void shutdown(std::chrono::milliseconds timeout);

  struct Stats {
    std::size_t queued = 0;
    std::size_t queued_bytes = 0;
    std::size_t dropped = 0;  // refused by send
    std::size_t sent = 0;     // answered 2xx
    std::size_t failed = 0;   // network error or other status
  };
  Stats stats() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kova::telemetry
