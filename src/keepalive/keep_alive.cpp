#include "src/keepalive/keep_alive.h"

#include <system_error>

namespace kova::keepalive {

KeepAliveState::KeepAliveState(std::unique_ptr<PowerInhibitor> inhibitor, std::ostream& log)
    : inhibitor_(std::move(inhibitor)), log_(log) {}

KeepAliveState::~KeepAliveState() {
  wait_settled();
  if (worker_.joinable()) worker_.join();
}

void KeepAliveState::acquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (active_ || pending_) return;
  // The bus calls may take seconds (time-outs): never on the caller's (the start-up's) thread.
  if (worker_.joinable()) worker_.join();  // the last request is answered; its thread is ending
  pending_ = true;
  try {
    worker_ = std::thread([this] { take(); });
  } catch (const std::system_error&) {
    pending_ = false;
    log_ << "[keepalive] idle sleep inhibitor request failed: no thread for it\n";
    log_.flush();
  }
}

void KeepAliveState::take() {
  auto result = inhibitor_->inhibit();
  std::lock_guard<std::mutex> lock(mutex_);
  // The process-level power-throttling opt-out has no counterpart here.
  log_ << "[keepalive] power throttling opt-out skipped: not available on this platform\n";
  if (result) {
    log_ << "[keepalive] system idle sleep blocked via " << *result.value << "\n";
    active_ = true;
  } else {
    log_ << "[keepalive] idle sleep inhibitor request failed: " << result.error << "\n";
    active_ = false;
  }
  log_.flush();
  pending_ = false;
  settled_.notify_all();
}

void KeepAliveState::wait_settled() {
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [this] { return !pending_; });
}

void KeepAliveState::release() {
  // A request still on its way is answered first, so a granted one is given back.
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [this] { return !pending_; });
  bool was = active_;
  active_ = false;
  if (!was) return;
  inhibitor_->uninhibit();
  log_ << "[keepalive] keep-alive released\n";
  log_.flush();
}

bool KeepAliveState::active() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_;
}

}  // namespace kova::keepalive
