// The sidecar's stdout and stderr: pipes of its own, copied to the shell's
// whole, so nothing it does to its stdio reaches the shell's; and the shell's
// log lines are never dropped when its stderr is full.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/sidecar/sidecar_internal.h"
#include "src/sidecar/sidecar_supervisor.h"
#include "src/sidecar/testing/sidecar_fixture.h"

namespace kova {
namespace {

using namespace kova::sidecar_testing;

// Points one of this process's standard descriptors at `to` until destroyed.
// Nothing of gtest's may be printed meanwhile: it would land in the test's pipe.
class Redirect {
 public:
  Redirect(int fd, int to) : fd_(fd), saved_(::dup(fd)) { ::dup2(to, fd); }
  ~Redirect() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_, saved_;
};

struct Pipe {
  int r = -1, w = -1;
  // One page: any writer that outpaces its reader finds it full.
  explicit Pipe(bool nonblocking_writer) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    r = fds[0];
    w = fds[1];
    ::fcntl(w, F_SETPIPE_SZ, 4096);
    if (nonblocking_writer) ::fcntl(w, F_SETFL, ::fcntl(w, F_GETFL) | O_NONBLOCK);
  }
  ~Pipe() {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
  }
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::string numbered(const std::string& tag, int i) {
  std::string n = std::to_string(i);
  return tag + " " + std::string(5 - n.size(), '0') + n + " " + std::string(80, 'x');
}

int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n - 1;  // the iterator's own
}

constexpr int kLines = 2000;
constexpr int kShellLines = 500;

// Node makes its stdio pipes non-blocking; the shell's stdout here already is.
const char* kChattyScript =
    "const line = (tag, i) => `${tag} ${String(i).padStart(5, '0')} ${'x'.repeat(80)}\\n`;\n"
    "let out = '', err = '';\n"
    "for (let i = 0; i < 2000; i++) { out += line('out', i); err += line('err', i); }\n"
    "process.stdout.write(out + 'out done\\n');\n"
    "process.stderr.write(err + 'err done\\n');\n"
    "setInterval(() => {}, 1 << 30);\n";

TEST(SidecarOutput, ReachesTheShellWholeAndLeavesTheShellsStderrBlocking) {
  FakeBunApp app(kChattyScript, std::nullopt);
  HostRig rig = make_rig(app.dir(), fast_timings());
  rig.host.log = nullptr;  // the shell's own writer, to its stderr

  Pipe out(true), err(false);
  ASSERT_GE(out.r, 0);
  ASSERT_GE(err.r, 0);
  std::string out_text, err_text;
  bool stderr_nonblocking = true, output_ended = false, started = false;
  {
    Redirect to_out(STDOUT_FILENO, out.w), to_err(STDERR_FILENO, err.w);
    std::atomic<bool> out_seen{false}, err_seen{false}, stop{false};
    std::thread reader([&] {
      char buf[4096];
      for (;;) {
        pollfd p[2] = {{out.r, POLLIN, 0}, {err.r, POLLIN, 0}};
        const int ready = ::poll(p, 2, 200);
        if (ready == 0 && stop.load()) return;  // everything was written before the stop
        if (ready <= 0) continue;
        for (int i = 0; i < 2; ++i) {
          if (!(p[i].revents & POLLIN)) continue;
          const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
          if (n <= 0) continue;
          (i == 0 ? out_text : err_text).append(buf, static_cast<std::size_t>(n));
        }
        if (out_text.find("out done\n") != std::string::npos) out_seen.store(true);
        if (err_text.find("err done\n") != std::string::npos) err_seen.store(true);
      }
    });
    SpawnResult child = spawn_sidecar(rig.host);
    started = static_cast<bool>(child);
    for (int i = 0; i < kShellLines; ++i) sidecar_detail::log_line(rig.host, numbered("shell", i));
    wait_until([&] { return !started || (out_seen.load() && err_seen.load()); });
    stderr_nonblocking = (::fcntl(STDERR_FILENO, F_GETFL) & O_NONBLOCK) != 0;
    if (child) {
      kill_process_tree(**child.value, rig.host);
      output_ended = (*child.value)->wait_output_end(std::chrono::seconds(0));
    }
    stop.store(true);
    reader.join();
  }
  ASSERT_TRUE(started);
  EXPECT_FALSE(stderr_nonblocking) << "the sidecar made the shell's stderr non-blocking";
  EXPECT_TRUE(output_ended);

  std::vector<std::string> want_out;
  for (int i = 0; i < kLines; ++i) want_out.push_back(numbered("out", i));
  want_out.push_back("out done");
  EXPECT_EQ(split_lines(out_text), want_out);

  // The shell's lines and the sidecar's meet on stderr, each line whole.
  std::vector<std::string> sidecar_lines, shell_lines;
  for (const auto& line : split_lines(err_text)) {
    if (line.rfind("err ", 0) == 0) {
      sidecar_lines.push_back(line);
    } else if (line.rfind("shell ", 0) == 0) {
      shell_lines.push_back(line);
    } else {
      EXPECT_EQ(line.find("xxxx"), std::string::npos) << "a line broken up: " << line;
    }
  }
  std::vector<std::string> want_err, want_shell;
  for (int i = 0; i < kLines; ++i) want_err.push_back(numbered("err", i));
  want_err.push_back("err done");
  for (int i = 0; i < kShellLines; ++i) want_shell.push_back(numbered("shell", i));
  EXPECT_EQ(sidecar_lines, want_err);
  EXPECT_EQ(shell_lines, want_shell);
}

// The shell's stderr may be non-blocking for reasons of its own; a full one
// makes a line wait for room, not vanish.
TEST(SidecarLog, WaitsForRoomInAFullNonBlockingStderr) {
  HostRig rig = make_rig(std::filesystem::temp_directory_path());
  rig.host.log = nullptr;
  Pipe err(true);
  ASSERT_GE(err.r, 0);
  std::string text;
  {
    Redirect to_err(STDERR_FILENO, err.w);
    std::atomic<bool> done{false};
    // Reads only once the pipe is (nearly) full, so the writer meets a full pipe again and again.
    std::thread reader([&] {
      char buf[4096];
      for (;;) {
        int queued = 0;
        ::ioctl(err.r, FIONREAD, &queued);
        const bool finished = done.load();
        if (queued >= 4096 - 200 || (finished && queued > 0)) {
          const ssize_t n = ::read(err.r, buf, sizeof buf);
          if (n > 0) text.append(buf, static_cast<std::size_t>(n));
        } else if (finished) {
          return;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
    for (int i = 0; i < kShellLines; ++i) sidecar_detail::log_line(rig.host, numbered("shell", i));
    done.store(true);
    reader.join();
  }
  std::vector<std::string> want;
  for (int i = 0; i < kShellLines; ++i) want.push_back(numbered("shell", i));
  EXPECT_EQ(split_lines(text), want);
}

// Each start has pipes of its own; a stopped sidecar's are all closed.
TEST(SidecarOutput, RestartsLeaveNoDescriptorBehind) {
  FakeBunApp app(kIdleScript, std::nullopt);
  HostRig rig = make_rig(app.dir(), fast_timings());
  const int before = open_descriptors();
  for (int i = 0; i < 3; ++i) {
    SpawnResult child = spawn_sidecar(rig.host);
    ASSERT_TRUE(child) << child.error;
    kill_process_tree(**child.value, rig.host);
    EXPECT_TRUE((*child.value)->wait_output_end(std::chrono::seconds(0)));
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace kova
