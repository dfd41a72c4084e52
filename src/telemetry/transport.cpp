/*
 * Sends envelopes over HTTP from a single detached worker thread, so callers of send just queue.
 * send checks the limits and appends; the worker's run loop pops one envelope at a time, filters
 * it again and hands it to post, which runs the libcurl transfer and records the outcome. All of
 * them work on a State shared by the Transport and the worker, guarded by its mutex. Shutdown
 * first refuses new envelopes, then lets the queue drain until the deadline, and finally stops the
 * worker.
 */
#include "src/telemetry/transport.h"

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "src/telemetry/rate_limits.h"

namespace kova::telemetry {

namespace {

using Clock = std::chrono::steady_clock;

// Approximate memory cost used for the byte limit. Payloads of 1000 and 24 bytes weigh 256 + 1128
// + 152 = 1536.
std::size_t weight(const Envelope& envelope) {
  std::size_t n = 256;
  for (const auto& item : envelope.items) n += item.payload.size() + 128;
  return n;
}

struct Response {
  long status = 0;
  std::optional<std::string> rate_limits;
  std::optional<std::string> retry_after;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* response = static_cast<Response*>(user);
  std::string_view line(data, size * count);
  auto colon = line.find(':');
  // Lines without a colon, such as the status line, and oversized ones are skipped. The full count
  // is still returned, because libcurl treats a smaller one as an error and aborts the transfer.
  if (colon == std::string_view::npos || line.size() > 4096) return size * count;
  std::string name(line.substr(0, colon));
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string value(line.substr(colon + 1));
  if (name == "x-sentry-rate-limits") response->rate_limits = value;
  if (name == "retry-after") response->retry_after = value;
  return size * count;
}

// Discards the body; without a write callback libcurl would print it to standard output.
std::size_t on_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

struct Transport::State {
  TransportOptions options;
  mutable std::mutex mu;
  std::condition_variable wake;     // worker: new work or stop
  std::condition_variable changed;  // waiters: queue drained, worker gone
  std::deque<std::pair<Envelope, std::size_t>> queue;
  std::size_t queued_bytes = 0;
  bool in_flight = false;
  bool closed = false;
  bool stop = false;
  bool worker_done = false;
  CURLM* multi = nullptr;  // owned by the worker; guarded by mu for wakeups
  RateLimits limits;       // guarded by mu
  Stats stats;

  // in_flight covers the envelope already popped but not yet answered, so an empty queue alone
  // does not count as drained.
  bool idle() const { return queue.empty() && !in_flight; }

  void post(const std::string& body);
  void run();
};

void Transport::State::post(const std::string& body) {
  CURL* easy = curl_easy_init();
  if (!easy) return;
  Response response;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
  headers = curl_slist_append(headers, ("X-Sentry-Auth: " + options.auth).c_str());
  // Removes the Expect header, so libcurl does not hold the body back waiting for a 100 Continue.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_URL, options.url.c_str());
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so `body` must outlive the transfer. The explicit
  // size lets it contain NUL bytes.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Redirects are not followed, so a 3xx answer counts as failed and the auth header stays with
  // the configured endpoint.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.request_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &response);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  if (options.no_proxy) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");

  // Stays in place when the loop ends early, so an abandoned request counts as failed and leaves
  // the rate limits alone.
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  curl_multi_add_handle(multi, easy);
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int left = 0;
    bool done = false;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    {
      std::lock_guard lock(mu);
      if (stop) break;
    }
    // Sleeps until there is socket activity, a wakeup or one second has passed. A wakeup sent
    // between the stop check and this call is remembered by libcurl and ends the wait at once.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  if (result == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);

  std::lock_guard lock(mu);
  if (result == CURLE_OK) {
    limits.update(response.status, response.rate_limits, response.retry_after, Clock::now());
  }
  if (result == CURLE_OK && response.status >= 200 && response.status < 300) {
    ++stats.sent;
  } else {
    ++stats.failed;
  }
}

void Transport::State::run() {
  CURLM* m = curl_multi_init();
  {
    std::lock_guard lock(mu);
    multi = m;
  }
  for (;;) {
    std::unique_lock lock(mu);
    wake.wait(lock, [&] { return stop || !queue.empty(); });
    // Stop wins over queued work: what remains is cleared below. Leaving the loop also releases
    // this lock, which is taken again there.
    if (stop || !m) break;
    auto [envelope, size] = std::move(queue.front());
    queue.pop_front();
    queued_bytes -= size;
    // Limits may have arrived since the envelope was queued.
    if (!limits.filter(envelope, Clock::now())) {
      ++stats.dropped;
      changed.notify_all();
      continue;
    }
    in_flight = true;
    // The lock is dropped for the network transfer, so send and stats do not wait for it.
    lock.unlock();
    post(envelope.serialize());
    lock.lock();
    in_flight = false;
    changed.notify_all();
  }
  std::lock_guard lock(mu);
  // Cleared under the lock before the handle is destroyed, so shutdown cannot wake a dead handle.
  multi = nullptr;
  if (m) curl_multi_cleanup(m);
  queue.clear();
  queued_bytes = 0;
  worker_done = true;
  changed.notify_all();
}

Transport::Transport(TransportOptions options) : state_(std::make_shared<State>()) {
  static std::once_flag curl_once;
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // Must be set before the thread starts, because the worker reads the options without locking.
  state_->options = std::move(options);
  // The worker holds the state too, so it can be left behind at shutdown.
  std::thread([state = state_] { state->run(); }).detach();
}

Transport::~Transport() { shutdown(std::chrono::milliseconds(0)); }

bool Transport::send(Envelope envelope) {
  std::lock_guard lock(state_->mu);
  auto& s = *state_;
  // The weight is stored with the envelope, so the worker later subtracts exactly what was added.
  // With 8,388,000 bytes queued under the default limit of 8,388,608, a weight of 608 still fits
  // and 609 is refused.
  std::size_t size = weight(envelope);
  if (s.closed || !s.limits.filter(envelope, Clock::now()) || s.queue.size() >= s.options.max_queued ||
      s.queued_bytes + size > s.options.max_queued_bytes) {
    ++s.stats.dropped;
    return false;
  }
  s.queued_bytes += size;
  s.queue.emplace_back(std::move(envelope), size);
  s.wake.notify_one();
  return true;
}

bool Transport::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mu);
  // A finished worker also ends the wait, since nothing more will be sent.
  return state_->changed.wait_for(lock, timeout, [&] { return state_->idle() || state_->worker_done; });
}

void Transport::shutdown(std::chrono::milliseconds timeout) {
  auto& s = *state_;
  auto deadline = Clock::now() + timeout;
  std::unique_lock lock(s.mu);
  // Makes a repeated call return at once, as when the destructor runs after an explicit shutdown.
  if (s.closed && s.stop) return;
  s.closed = true;
  s.changed.wait_until(lock, deadline, [&] { return s.idle() || s.worker_done; });
  s.stop = true;
  s.wake.notify_all();
  if (s.multi) curl_multi_wakeup(s.multi);
  // The worker leaves a request at once when woken; a name lookup still in
  // progress is not waited for.
  s.changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return s.worker_done; });
}

Transport::Stats Transport::stats() const {
  std::lock_guard lock(state_->mu);
  Stats out = state_->stats;
  // Read from the live queue; an envelope being posted is in neither these figures nor sent or
  // failed yet.
  out.queued = state_->queue.size();
  out.queued_bytes = state_->queued_bytes;
  return out;
}

}  // namespace kova::telemetry
