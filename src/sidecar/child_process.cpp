/*
 * Follows one child process through waitpid and keeps its exit code once it has been reaped.
 * try_wait and wait both store that code in exit_code_, and they and kill check it first, because
 * the kernel may give a reaped pid to another process.
 */
#include "src/sidecar/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace kova::sidecar {

std::int32_t exit_code_of_wait_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

ChildProcess::ChildProcess(pid_t pid, int stdin_write_fd) : pid_(pid), stdin_fd_(stdin_write_fd) {}

ChildProcess::~ChildProcess() { close_stdin(); }

void ChildProcess::close_stdin() {
  if (stdin_fd_ >= 0) {
    ::close(stdin_fd_);
    stdin_fd_ = -1;
  }
}

ChildStatus ChildProcess::try_wait() {
  if (exit_code_) return {ChildStatus::State::Exited, *exit_code_, 0};
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return {ChildStatus::State::Running, 0, 0};
  if (r < 0) return {ChildStatus::State::QueryFailed, 0, errno};
  exit_code_ = exit_code_of_wait_status(status);
  return {ChildStatus::State::Exited, *exit_code_, 0};
}

void ChildProcess::kill() {
  if (!exit_code_) ::kill(pid_, SIGKILL);
}

void ChildProcess::wait() {
  // A child that reads stdin to its end could otherwise keep the wait below from ever returning.
  close_stdin();
  if (exit_code_) return;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) exit_code_ = exit_code_of_wait_status(status);
}

}  // namespace kova::sidecar
