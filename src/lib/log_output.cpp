#include "src/lib/log_output.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace kova {

namespace {

// Never destroyed: output may still come while statics are torn down.
std::mutex& log_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

// False only when `fd` can never take more; an error or hang-up is left to the next write to report.
bool wait_for_room(int fd) {
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    const int r = ::poll(&p, 1, -1);
    if (r > 0) return (p.revents & POLLNVAL) == 0;
    if (r < 0 && errno != EINTR) return false;
  }
}

// A write to a pipe whose reader is gone raises SIGPIPE, which would end the shell. It is held
// back for the write and, when the write raised it, taken away; the disposition stays as it is,
// so the processes the shell starts inherit the default.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeHeld() {
    if (raised_ && !was_pending_) {
      const timespec none{};
      while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

  void raised() { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
  bool raised_ = false;
};

void write_locked(int fd, std::string_view data) {
  std::lock_guard lock(log_mutex());
  write_fully(fd, data);
}

// The FILE streams' writer. A failed write drops the text but reports it written: an error
// on the stream would make every later user of stderr fail as well.
ssize_t stream_write(void* cookie, const char* buf, size_t size) {
  write_locked(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)), {buf, size});
  return static_cast<ssize_t>(size);
}

FILE* open_stream(int fd, int buffering) {
  cookie_io_functions_t io{};
  io.write = stream_write;
  FILE* f = fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "w", io);
  if (f) setvbuf(f, nullptr, buffering, buffering == _IONBF ? 0 : BUFSIZ);
  return f;
}

// Each thread's text is gathered into whole lines, so a line written with several << never
// mixes with another thread's. A thread's unended text is written when the thread ends.
struct HeldText {
  std::string by_fd[3];
  ~HeldText() {
    for (int fd = 1; fd < 3; ++fd)
      if (!by_fd[fd].empty()) write_locked(fd, by_fd[fd]);
  }
};

class LineBuf : public std::streambuf {
 public:
  explicit LineBuf(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    thread_local HeldText held;
    std::string& text = held.by_fd[fd_];
    text.append(s, static_cast<std::size_t>(n));
    const auto end = text.rfind('\n');
    if (end != std::string::npos) {
      write_locked(fd_, std::string_view(text).substr(0, end + 1));
      text.erase(0, end + 1);
    }
    return n;
  }

 private:
  int fd_;
};

// GLib's own writer skips a stream without a descriptor, as the ones above are, so its messages
// are written here: to the journal when stderr is a connection to it, else as that writer
// formats them, to stderr or (info and debug) stdout.
GLogWriterOutput glib_writer(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  const char* domain = nullptr;
  for (gsize i = 0; i < n; ++i)
    if (std::string_view(fields[i].key) == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
  if (g_log_writer_default_would_drop(level, domain)) return G_LOG_WRITER_HANDLED;
  static const bool to_journal = g_log_writer_is_journald(STDERR_FILENO);
  if (to_journal && g_log_writer_journald(level, fields, n, nullptr) == G_LOG_WRITER_HANDLED)
    return G_LOG_WRITER_HANDLED;
  const int fd = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE))
                     ? STDERR_FILENO
                     : STDOUT_FILENO;
  g_autofree gchar* text = g_log_writer_format_fields(level, fields, n, g_log_writer_supports_color(fd));
  write_log_line(fd, text);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

bool write_fully(int fd, std::string_view data) {
  SigpipeHeld held;
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for_room(fd)) return false;
      continue;
    }
    if (n < 0 && errno == EPIPE) held.raised();
    return false;
  }
  return true;
}

bool write_log_line(int fd, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  std::lock_guard lock(log_mutex());
  return write_fully(fd, line);
}

void route_stdio_through_log_writer() {
  // stderr stays unbuffered, as it was: one write per call, nothing held back. stdout goes a
  // line at a time.
  if (FILE* err = open_stream(STDERR_FILENO, _IONBF)) stderr = err;
  std::fflush(stdout);
  if (FILE* out = open_stream(STDOUT_FILENO, _IOLBF)) stdout = out;
  static auto* out_buf = new LineBuf(STDOUT_FILENO);
  static auto* err_buf = new LineBuf(STDERR_FILENO);
  std::cout.rdbuf(out_buf);
  std::cerr.rdbuf(err_buf);
  std::clog.rdbuf(err_buf);
  g_log_set_writer_func(glib_writer, nullptr, nullptr);
}

}  // namespace kova
