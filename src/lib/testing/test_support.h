// Shared test equipment: temporary folders and homes, environment overrides,
// file reads and writes, waiting for a condition, running without root's powers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace kova::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A fresh folder used as $HOME for the life of the object.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const fs::path& path() const { return dir_.path(); }
  fs::path kova() const { return path() / ".kova"; }

 private:
  TempDir dir_;
  std::optional<std::string> old_home_;
};

// Sets (or with nullopt unsets) a variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& bytes, mode_t mode = 0644);
mode_t file_mode(const fs::path& p);  // permission bits, links not followed

// Waits up to `limit` for `done`; true when it came.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs `body` in a child process without root's powers (uid/gid 65534 when
// running as root), so that permission bits apply; returns what it returned.
std::string run_unprivileged(const std::function<std::string()>& body);

// Puts a pipe in place of `fd` (stdout or stderr) for the life of the object,
// as the shell's output is when the sidecar's runtime has made it
// non-blocking and its reader falls behind: non-blocking, full from the start,
// and read on a thread in small pieces with pauses between them.
class SlowFullPipe {
 public:
  explicit SlowFullPipe(int fd);
  ~SlowFullPipe();
  SlowFullPipe(const SlowFullPipe&) = delete;
  SlowFullPipe& operator=(const SlowFullPipe&) = delete;

  // Flushes stdout and stderr, puts `fd` back and returns what was written
  // after the filling, once the reader has all of it.
  std::string finish();

 private:
  int fd_;
  int saved_ = -1;
  std::size_t filled_ = 0;
  std::thread reader_;
  std::string got_;
};

}  // namespace kova::testing
