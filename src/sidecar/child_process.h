// A started sidecar process: its pid (also its process group id) and the
// write end of its stdin pipe, which is never written.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace kova::sidecar {

struct ChildStatus {
  enum class State { Running, Exited, QueryFailed };
  State state = State::Running;
  std::int32_t exit_code = 0;  // WEXITSTATUS, or 128 + signal number
  int os_error = 0;            // for QueryFailed
};

// Exit code of a wait status: the exit status, or 128 + the signal number.
std::int32_t exit_code_of_wait_status(int status);

class ChildProcess {
 public:
  ChildProcess(pid_t pid, int stdin_write_fd);
  ~ChildProcess();  // closes the pipe; the process keeps running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Non-blocking status query. Once it has reported an exit, it keeps
  // reporting the same exit without touching the (reaped) pid again.
  ChildStatus try_wait();
  // SIGKILL to the process itself; nothing once it has been reaped.
  void kill();
  // Closes stdin, then waits without a time limit.
  void wait();
  bool reaped() const { return exit_code_.has_value(); }

 private:
  void close_stdin();

  pid_t pid_;
  int stdin_fd_;
  std::optional<std::int32_t> exit_code_;
};

}  // namespace kova::sidecar
