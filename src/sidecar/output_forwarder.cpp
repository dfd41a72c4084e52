#include "src/sidecar/output_forwarder.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

namespace kova {

bool write_fully(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n > 0) {
      data += n;
      len -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      continue;
    }
    return false;
  }
  return true;
}

namespace {

// A part line is held this long for its end before it is written as it is.
constexpr auto kPartLineWait = std::chrono::milliseconds(100);
constexpr std::size_t kMaxHeld = 64 * 1024;

struct Stream {
  int from;
  int to;
  std::string held;
  std::chrono::steady_clock::time_point held_since{};

  void write_out(std::size_t n) {
    // A destination that fails is given up, but the pipe is still drained so the sidecar never blocks on it.
    if (to >= 0 && !write_fully(to, held.data(), n)) to = -1;
    held.erase(0, n);
  }
  void write_lines() {
    const auto end = held.rfind('\n');
    const bool line_ended = end != std::string::npos;
    if (line_ended) write_out(end + 1);
    if (held.size() >= kMaxHeld) write_out(held.size());
    if (held.empty())
      held_since = {};
    else if (line_ended || held_since == std::chrono::steady_clock::time_point{})
      held_since = std::chrono::steady_clock::now();
  }
  // Writes a part line that has waited long enough; the time left to wait otherwise (-1: none held).
  int flush_if_due(std::chrono::steady_clock::time_point now) {
    if (held.empty()) return -1;
    if (now - held_since >= kPartLineWait) {
      write_out(held.size());
      held_since = {};
      return -1;
    }
    return static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(kPartLineWait - (now - held_since)).count());
  }
  void finish() {
    write_out(held.size());
    ::close(from);
    from = -1;
  }
};

}  // namespace

std::shared_ptr<OutputForwarder> OutputForwarder::start(int from_out, int to_out, int from_err, int to_err) {
  auto f = std::shared_ptr<OutputForwarder>(new OutputForwarder);
  try {
    std::thread([f, from_out, to_out, from_err, to_err] { f->run(from_out, to_out, from_err, to_err); }).detach();
  } catch (...) {
    ::close(from_out);
    ::close(from_err);
    throw;
  }
  return f;
}

void OutputForwarder::run(int from_out, int to_out, int from_err, int to_err) {
  pthread_setname_np(pthread_self(), "sidecar-output");
  // No handler runs here, and a closed destination is an error (EPIPE), not the end of the shell.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, nullptr);

  Stream streams[2] = {{from_out, to_out, {}}, {from_err, to_err, {}}};
  char buf[16 * 1024];
  for (;;) {
    pollfd p[2];
    nfds_t n = 0;
    Stream* of[2];
    int timeout = -1;
    const auto now = std::chrono::steady_clock::now();
    for (auto& s : streams) {
      if (s.from < 0) continue;
      const int wait = s.flush_if_due(now);
      if (wait >= 0 && (timeout < 0 || wait < timeout)) timeout = wait;
      p[n] = {s.from, POLLIN, 0};
      of[n++] = &s;
    }
    if (n == 0) break;
    const int r = ::poll(p, n, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      for (nfds_t i = 0; i < n; ++i) of[i]->finish();
      break;
    }
    if (r == 0) continue;
    for (nfds_t i = 0; i < n; ++i) {
      if (!p[i].revents) continue;
      Stream& s = *of[i];
      const ssize_t got = ::read(s.from, buf, sizeof buf);
      if (got > 0) {
        s.held.append(buf, static_cast<std::size_t>(got));
        s.write_lines();
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        s.finish();
      }
    }
  }
  std::lock_guard lock(m_);
  done_ = true;
  cv_.notify_all();
}

bool OutputForwarder::wait_done(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, limit, [&] { return done_; });
}

}  // namespace kova
