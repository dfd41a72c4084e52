#pragma once
// Test equipment for tests that run their own X server or bus: programs found on PATH, and helper
// processes that report readiness with a first line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kova::platform::testing {

inline std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = std::string(path ? path : "") + ":/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/' && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    start = end + 1;
  }
  return std::nullopt;
}

// A helper process whose first output line (on `report_fd`) says it is ready.
struct Helper {
  pid_t pid = -1;
  std::string first_line;

  bool start(const std::vector<std::string>& argv, int report_fd) {
    first_line.clear();
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::setpgid(0, 0);
      ::dup2(p[1], report_fd);  // dup2 clears close-on-exec on the copy
      int null = ::open("/dev/null", O_RDWR);
      if (report_fd != 1) ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(p[1]);
    // Wait for the line; 60 s only guards against a helper that never starts.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char c;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      pollfd pfd{p[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
      if (::read(p[0], &c, 1) != 1 || c == '\n') break;
      first_line += c;
    }
    ::close(p[0]);
    return !first_line.empty();
  }
  void stop() {
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

}  // namespace kova::platform::testing
