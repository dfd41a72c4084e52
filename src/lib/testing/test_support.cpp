/*
 * Gives tests temporary folders, environment overrides and file helpers, and runs code in
 * conditions that are hard to get otherwise: without root's powers, or with a full pipe as output.
 * The scoped types save the earlier state when built and put it back when destroyed, so
 * overlapping ones must end in reverse order. Environment and descriptors belong to the whole
 * process, which makes these changes visible to other threads too.
 */
#include "src/lib/testing/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kova::testing {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "kova-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The iterator enters a folder only on increment, after the loop body has given it mode 0700, so
  // a closed folder can still be walked. Symlinks are skipped because chmod follows them and would
  // change a target outside the tree.
  std::error_code ec;
  // Undo read-only modes a test left behind so the folder can go.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  ::chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ec);
}

TempHome::TempHome() {
  if (const char* old = std::getenv("HOME")) old_home_ = old;
  ::setenv("HOME", dir_.path().c_str(), 1);
}

TempHome::~TempHome() {
  if (old_home_)
    ::setenv("HOME", old_home_->c_str(), 1);
  else
    ::unsetenv("HOME");
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before the change below, as setenv may invalidate the pointer getenv returned.
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& bytes, mode_t mode) {
  fs::create_directories(p.parent_path());
  {
    // The block closes and so flushes the file before its mode is set. chmod is used because the
    // umask would take bits from a mode given at creation.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ::chmod(p.c_str(), mode);
}

mode_t file_mode(const fs::path& p) {
  struct stat st;
  // A missing file gives 0, the same as a file with no permission bits.
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last check counts a condition that came true during the final sleep, and makes a limit of
  // zero still test once.
  return done();
}

// The result comes back through a pipe. The parent closes its write end, or its read would never
// see the end, and reads before waitpid, since a child with more output than the pipe holds would
// otherwise block for ever.
std::string run_unprivileged(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
    std::string out = body();
    ssize_t unused = ::write(fds[1], out.data(), out.size());
    (void)unused;
    // Leaves without running the exit handlers or flushing the stdio buffers inherited from the
    // parent.
    _exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return out;
}

SlowFullPipe::SlowFullPipe(int fd) : fd_(fd) {
  // Text buffered so far must reach the real descriptor, not the pipe.
  std::fflush(nullptr);
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  ::fcntl(p[1], F_SETFL, ::fcntl(p[1], F_GETFL) | O_NONBLOCK);
  char fill[4096];
  std::memset(fill, '#', sizeof fill);
  // Whole pages first, then single bytes, till not one more fits.
  for (std::size_t size : {sizeof fill, std::size_t{1}}) {
    for (;;) {
      // Nobody reads yet, so only the non-blocking flag ends this loop, by making write fail once
      // size bytes no longer fit.
      const ssize_t n = ::write(p[1], fill, size);
      if (n <= 0) break;
      filled_ += static_cast<std::size_t>(n);
    }
  }
  // Once p[1] is closed below, fd is this process's only write end, so putting the saved
  // descriptor back in finish() lets the reader see the end of the pipe.
  saved_ = ::dup(fd);
  ::dup2(p[1], fd);
  ::close(p[1]);
  const int from = p[0];
  reader_ = std::thread([this, from] {
    char buf[1024];
    for (;;) {
      const ssize_t n = ::read(from, buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      got_.append(buf, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(from);
  });
}

std::string SlowFullPipe::finish() {
  if (saved_ >= 0) {
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    // Makes a second call, such as the destructor's, skip the restore.
    saved_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  // got_ is read only after the join, so it needs no lock. With 65536 bytes of filling and 65540
  // read, the last 4 are returned.
  return got_.size() >= filled_ ? got_.substr(filled_) : std::string();
}

SlowFullPipe::~SlowFullPipe() { finish(); }

}  // namespace kova::testing
