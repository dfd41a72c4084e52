#include "src/telemetry/client.h"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "src/telemetry/contexts.h"
#include "src/telemetry/stacktrace.h"

namespace kova::telemetry {
namespace {

double unix_seconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1e6;
}

std::string rfc3339_now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

const nlohmann::json& sdk_info() {
  static const auto* info = new nlohmann::json{{"name", "kova.telemetry"}, {"version", kVersion}};
  return *info;
}

bool has_frames(const nlohmann::json& owner) {
  if (!owner.is_object()) return false;
  auto st = owner.find("stacktrace");
  return st != owner.end() && st->is_object() && st->contains("frames");
}

const nlohmann::json* list_of(const nlohmann::json& event, const char* key) {
  auto it = event.find(key);
  if (it == event.end()) return nullptr;
  if (it->is_array()) return &*it;
  if (it->is_object()) {
    auto v = it->find("values");
    if (v != it->end() && v->is_array()) return &*v;
  }
  return nullptr;
}

bool has_any_stacktrace(const nlohmann::json& event) {
  if (has_frames(event)) return true;
  for (const char* key : {"exception", "threads"}) {
    if (const auto* list = list_of(event, key)) {
      for (const auto& entry : *list) {
        if (has_frames(entry)) return true;
      }
    }
  }
  return false;
}

std::size_t utf8_cut(const std::string& s, std::size_t max) {
  std::size_t cut = std::min(max, s.size());
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

void clamp_strings(nlohmann::json& value, std::size_t max_bytes) {
  if (value.is_string()) {
    auto& s = value.get_ref<std::string&>();
    if (s.size() > max_bytes) {
      s.resize(utf8_cut(s, max_bytes > 3 ? max_bytes - 3 : 0));
      s += "...";
    }
  } else if (value.is_array() || value.is_object()) {
    for (auto& child : value) clamp_strings(child, max_bytes);
  }
}

std::string new_event_id() {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

Client::Client(ClientOptions options) : options_(std::move(options)), contexts_(default_contexts()) {
  TransportOptions t = options_.transport;
  t.url = options_.dsn.envelope_url();
  t.auth = options_.dsn.auth_header(kTelemetryClientName);
  t.user_agent = options_.user_agent;
  t.no_proxy = options_.dsn.is_loopback();
  transport_ = std::make_unique<Transport>(std::move(t));
}

Client::~Client() { close(); }

void Client::set_user(std::optional<nlohmann::json> user) {
  std::lock_guard lock(mu_);
  user_ = std::move(user);
}

void Client::add_breadcrumb(nlohmann::json breadcrumb) {
  if (!breadcrumb.is_object()) return;
  if (!breadcrumb.contains("timestamp")) breadcrumb["timestamp"] = unix_seconds();
  clamp_strings(breadcrumb, kPreScrubStringBytes);
  if (options_.before_breadcrumb) breadcrumb = options_.before_breadcrumb(std::move(breadcrumb));
  if (!breadcrumb.is_object()) return;
  clamp_strings(breadcrumb, kMaxStringBytes);
  std::lock_guard lock(mu_);
  if (closed_ || options_.max_breadcrumbs == 0) return;
  breadcrumbs_.push_back(std::move(breadcrumb));
  while (breadcrumbs_.size() > options_.max_breadcrumbs) breadcrumbs_.pop_front();
}

__attribute__((noinline)) std::string Client::capture_event(nlohmann::json event) {
  const void* caller = __builtin_return_address(0);
  if (!event.is_object()) return {};
  {
    std::lock_guard lock(mu_);
    if (closed_) return {};
    if (!event.contains("breadcrumbs") && !breadcrumbs_.empty()) {
      event["breadcrumbs"] = {{"values", nlohmann::json::array_t(breadcrumbs_.begin(), breadcrumbs_.end())}};
    }
    if (!event.contains("user") && user_) event["user"] = *user_;
  }
  if (!event.contains("event_id") || !event["event_id"].is_string()) event["event_id"] = new_event_id();
  if (!event.contains("timestamp")) event["timestamp"] = unix_seconds();
  if (!event.contains("platform")) event["platform"] = "native";
  if (!event.contains("level")) event["level"] = "error";
  if (!event.contains("release")) event["release"] = options_.release;
  if (!event.contains("environment")) event["environment"] = options_.environment;
  event["sdk"] = sdk_info();
  auto& contexts = event["contexts"];
  if (!contexts.is_object()) contexts = nlohmann::json::object();
  for (const auto& [key, value] : contexts_.items()) {
    if (!contexts.contains(key)) contexts[key] = value;
  }
  if (options_.attach_stacktrace && !has_any_stacktrace(event)) {
    auto& threads = event["threads"];
    if (!threads.is_object()) threads = nlohmann::json::object();
    auto& values = threads["values"];
    if (!values.is_array()) values = nlohmann::json::array();
    values.push_back({{"id", std::to_string(gettid())}, {"current", true}, {"stacktrace", current_stacktrace(caller)}});
  }

  clamp_strings(event, kPreScrubStringBytes);
  if (options_.before_send) event = options_.before_send(std::move(event));
  if (!event.is_object()) return {};
  clamp_strings(event, kMaxStringBytes);

  std::string id = event["event_id"].get<std::string>();
  Envelope envelope;
  envelope.header = {{"event_id", id}, {"sent_at", rfc3339_now()}, {"dsn", options_.dsn.text}, {"sdk", sdk_info()}};
  envelope.items.push_back({{{"type", "event"}}, dump_json(event)});
  return transport_->send(std::move(envelope)) ? id : std::string();
}

std::string Client::capture_message(std::string_view message, std::string_view level) {
  return capture_event({{"message", std::string(message)}, {"level", std::string(level)}});
}

bool Client::send_envelope(Envelope envelope) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
  }
  envelope.header["dsn"] = options_.dsn.text;
  envelope.header["sent_at"] = rfc3339_now();
  return transport_->send(std::move(envelope));
}

bool Client::flush(std::chrono::milliseconds timeout) { return transport_->flush(timeout); }

void Client::close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
  }
  transport_->shutdown(options_.shutdown_timeout);
}

bool Client::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

}  // namespace kova::telemetry
