// The sidecar writes to pipes of its own, not to the shell's stdout and
// stderr: those open files would be shared, and the node runtime makes its
// stdio non-blocking, which would make the shell's own writes fail when the
// reader of its log falls behind. A thread copies the pipes to the shell's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace kova {

// Writes all `len` bytes to `fd`, waiting for room when it is non-blocking and
// full. False on any other error.
bool write_fully(int fd, const char* data, std::size_t len);

class OutputForwarder {
 public:
  // Takes `from_out` and `from_err` (read ends) and copies them to `to_out` and
  // `to_err` on a thread of its own, whole lines at a time where it can, until
  // both reach end of file. Throws std::system_error when no thread can start
  // (the read ends are closed then).
  static std::shared_ptr<OutputForwarder> start(int from_out, int to_out, int from_err, int to_err);

  // Waits up to `limit` for both pipes to end and all they held to be written.
  bool wait_done(std::chrono::milliseconds limit);

 private:
  void run(int from_out, int to_out, int from_err, int to_err);

  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
};

}  // namespace kova
