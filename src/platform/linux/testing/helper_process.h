#pragma once
// Test equipment for tests that run their own X server or bus: programs found on PATH, and helper
// processes that report readiness with a first line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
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

// Xvfb on a display number of our own. Left to pick one itself, Xvfb takes the first it can listen
// on, and listening is per network namespace: test programs in different namespaces then share a
// number, and servers that share one compile their keymaps into one file (/var/lib/xkb/server-N.xkm),
// so one of them fails. The X lock file in the machine-wide /tmp reserves the number, as the
// end-to-end harness does (Xvfb takes none when it reports its display on a descriptor).
struct Xvfb {
  Helper proc;
  std::string lock;
  std::string display;  // ":<n>" once started

  bool start(const std::string& program, const std::vector<std::string>& args = {"-screen", "0", "640x480x24"}) {
    std::random_device rd;
    std::uniform_int_distribution<int> pick(1000, 30999);
    int n = -1;
    for (int tries = 0; tries < 1000 && n < 0; ++tries) {
      const int candidate = pick(rd);
      const std::string path = "/tmp/.X" + std::to_string(candidate) + "-lock";
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
      if (fd < 0) continue;
      char text[16];
      const int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
      (void)!::write(fd, text, static_cast<std::size_t>(len));
      ::close(fd);
      lock = path;
      n = candidate;
    }
    if (n < 0) return false;
    std::vector<std::string> argv{program, ":" + std::to_string(n), "-displayfd", "3", "-nolisten", "tcp"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!proc.start(argv, 3)) {
      stop();
      return false;
    }
    display = ":" + proc.first_line;
    return true;
  }
  void stop() {
    proc.stop();
    release_lock();
  }
  // For a server left to end by itself (-terminate).
  void release_lock() {
    if (!lock.empty()) ::unlink(lock.c_str());
    lock.clear();
  }
};

}  // namespace kova::platform::testing
