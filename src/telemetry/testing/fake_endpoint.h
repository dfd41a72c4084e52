// A crash-report endpoint on 127.0.0.1 for the unit tests: records every
// request and answers as the test asks (ok, a status, garbage, hang).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/telemetry/envelope.h"

namespace kova::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  telemetry::Envelope envelope;  // parsed body (empty when it did not parse)
  bool parsed = false;
};

class FakeEndpoint {
 public:
  enum class Mode { Ok, Status, Garbage, Hang };

  FakeEndpoint();
  ~FakeEndpoint();

  int port() const { return port_; }
  // http://<key>@127.0.0.1:<port>/<project>
  std::string dsn(const std::string& key = "0123456789abcdef0123456789abcdef", int project = 42) const;

  void set_mode(Mode mode, int status = 500, std::vector<std::string> extra_headers = {});

  std::vector<RecordedRequest> requests() const;
  // All events (payloads of "event" items) received so far, parsed.
  std::vector<nlohmann::json> events() const;
  // Waits until `pred(requests)` holds; false on timeout.
  bool wait_for(const std::function<bool(const std::vector<RecordedRequest>&)>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_for_events(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void accept_loop();
  void serve(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> open_fds_;
  Mode mode_ = Mode::Ok;
  int status_ = 500;
  std::vector<std::string> extra_headers_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace kova::testing
