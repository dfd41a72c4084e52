/*
 * Keeps one instance per user by means of a locked file and a Unix socket in the same runtime
 * folder. A later launch connects, checks who is listening, sends one line of JSON and waits for a
 * short acknowledgement. The server accepts and reads without blocking from GLib sources on the
 * default main context, keeping one Conn per client in a map keyed by descriptor. Every way a
 * client ends goes through close_conn, which frees the Conn, so callbacks must not touch it
 * afterwards. A complete message is acknowledged, its connection closed, and only then is the
 * callback run.
 */
#include "src/platform/linux/unix_single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/lib/json_util.h"
#include "src/platform/linux/posix_fd.h"
#include "src/platform/linux/xdg_runtime_dir.h"

namespace kova::platform {

namespace {

constexpr const char* kSocketName = "instance.sock";
// The lock file stays on disk when the server ends; what counts is the lock held on it, not
// whether it exists.
constexpr const char* kLockName = "instance.lock";
constexpr const char* kAck = "ok\n";
// Hand-overs being read at once. A launch writes its arguments as soon as it is
// connected, so a client that has sent nothing after a moment is dropped, and
// when all slots are taken the longest-silent one makes room: idle clients
// cannot shut out a real launch.
constexpr std::size_t kMaxPendingConns = 64;
constexpr std::chrono::milliseconds kFirstByteTimeout{1000};

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The terminating NUL must fit too: with Linux's 108-byte sun_path, 107 characters pass and 108
  // are refused.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The kernel supplies these credentials, so the peer cannot choose them. A failed query counts as
// a different user.
bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == ::geteuid();
}

std::string errno_text(int err) { return std::strerror(err); }

// Milliseconds left until `deadline`, at least 0.
int ms_left(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// True means poll reported something, which may be an error or hang-up; the caller's next send or
// recv finds out which. An interrupted poll starts again with only the time that is left.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, ms_left(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::string single_instance_socket_path(const std::string& runtime_dir) { return runtime_dir + "/" + kSocketName; }

// The arguments "k" and "a\nb" with cwd "/x" become {"argv":["k","a\\nb"],"cwd":"/x"} plus one
// line break. The replace handler matters because dump() would otherwise throw on bytes that are
// not UTF-8.
std::string encode_hand_over(const std::vector<std::string>& argv, const std::string& cwd) {
  nlohmann::json msg = {{"argv", argv}, {"cwd", cwd}};
  // dump() escapes control characters, so the message holds no line break of its own.
  return msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// All or nothing: one argument that is not a string rejects the whole message. An empty argv is
// valid, and members other than argv and cwd are ignored.
std::optional<HandOver> decode_hand_over(std::string_view message) {
  nlohmann::json j;
  if (parse_json(message, j)) return std::nullopt;
  if (!j.is_object()) return std::nullopt;
  auto argv = j.find("argv");
  auto cwd = j.find("cwd");
  if (argv == j.end() || !argv->is_array() || cwd == j.end() || !cwd->is_string()) return std::nullopt;
  HandOver h;
  for (const auto& a : *argv) {
    if (!a.is_string()) return std::nullopt;
    h.argv.push_back(a.get<std::string>());
  }
  h.cwd = cwd->get<std::string>();
  return h;
}

Result<bool> hand_over_to_running_instance(const std::string& folder_name, const std::vector<std::string>& argv,
                                           const std::string& cwd) {
  using R = Result<bool>;
  const R none = R::success(false);
  auto dir = private_runtime_dir(folder_name, false);
  if (!dir) return none;
  sockaddr_un addr{};
  if (!fill_address(single_instance_socket_path(*dir.value), addr)) return none;
  const std::string msg = encode_hand_over(argv, cwd);

  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return none;
  // One deadline covers connecting, sending and waiting for the reply, so the phases share the ten
  // seconds instead of getting ten each.
  const auto deadline = std::chrono::steady_clock::now() + kHandOverTimeout;
  const R refused = R::failure("the running instance did not take this launch's arguments");

  // A full backlog gives EAGAIN on a Unix socket; retry until the deadline.
  for (;;) {
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    if (errno == EINTR) continue;
    // The empty poll is a 20 ms pause, which allows roughly 500 attempts before the deadline.
    if (errno == EAGAIN && ms_left(deadline) > 0) {
      ::poll(nullptr, 0, 20);
      continue;
    }
    if (errno == EAGAIN) return R::failure("the running instance is busy and did not answer");
    return none;  // ENOENT / ECONNREFUSED: nobody is listening
  }
  // The pairing link must not go to a socket someone else planted.
  if (!peer_is_same_user(fd.get())) return none;
  // Checked only once an instance has answered: with nobody listening, even oversized arguments
  // give false and the launch can go on by itself. The size includes the final line break.
  if (msg.size() > kMaxHandOverBytes)
    return R::failure("this launch's arguments are " + std::to_string(msg.size()) + " bytes, more than the " +
                      std::to_string(kMaxHandOverBytes) + " a running instance takes");

  std::size_t sent = 0;
  while (sent < msg.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE could end the
    // process. A send may take only part of the message, hence the running offset.
    ssize_t n = ::send(fd.get(), msg.data() + sent, msg.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_for(fd.get(), POLLOUT, deadline)) return refused;
    } else {
      return refused;
    }
  }

  std::string reply;
  char buf[16];
  // The reply may arrive in pieces, so this reads until three bytes are in or the server closes. A
  // server that rejects the message closes without replying, which leaves the reply too short and
  // ends in refused.
  while (reply.size() < std::strlen(kAck)) {
    ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
    if (n > 0) {
      reply.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN) {
      if (!wait_for(fd.get(), POLLIN, deadline)) return refused;
    } else {
      return refused;
    }
  }
  return reply == kAck ? R::success(true) : refused;
}

// One accepted client whose message is being read.
struct SingleInstanceServer::Conn {
  // A plain back pointer: the server owns the Conn through conns_, and the GLib callbacks receive
  // the Conn's raw address.
  SingleInstanceServer* server = nullptr;
  int fd = -1;
  std::string buf;
  // The Conn holds a reference to each source; close_conn destroys both and gives the references
  // back.
  GSource* io = nullptr;
  GSource* timer = nullptr;
  // Time of acceptance, compared when a full table needs its longest-silent client removed.
  std::chrono::steady_clock::time_point since;
  bool heard = false;  // its timer runs the whole hand-over time now
};

Result<std::unique_ptr<SingleInstanceServer>> SingleInstanceServer::start(const std::string& folder_name,
                                                                          Callback on_second_launch) {
  using R = Result<std::unique_ptr<SingleInstanceServer>>;
  auto fail = [](std::string text) { return R::failure(std::move(text)); };
  auto runtime = private_runtime_dir(folder_name, true);
  if (!runtime) return fail(runtime.error);
  const std::string& dir = *runtime.value;

  std::unique_ptr<SingleInstanceServer> s(new SingleInstanceServer());
  s->callback_ = std::move(on_second_launch);
  s->path_ = single_instance_socket_path(dir);
  sockaddr_un addr{};
  if (!fill_address(s->path_, addr)) return fail("socket path is too long: " + s->path_);

  // The lock decides who serves: whoever holds it owns the socket, so a socket
  // file found while holding it was left by an instance that is gone.
  const std::string lock_path = dir + "/" + kLockName;
  // O_CLOEXEC keeps the descriptor out of programs this process starts, which would otherwise hold
  // the lock after it has ended. O_NOFOLLOW makes the open fail on a symbolic link.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return fail("cannot open " + lock_path + ": " + errno_text(errno));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return fail("another instance is already running");
    return fail("cannot lock " + lock_path + ": " + errno_text(errno));
  }

  struct stat st {};
  if (::lstat(s->path_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(s->path_ + " is a folder");
    // The lock alone would miss a listener that does not hold it, so a successful connect also
    // counts as a running instance. A socket file left by a dead process refuses the connection
    // and is removed below, since bind fails on an existing path.
    if (S_ISSOCK(st.st_mode)) {
      Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (probe.get() >= 0 && ::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fail("another instance is already listening on " + s->path_);
    }
    if (::unlink(s->path_.c_str()) != 0 && errno != ENOENT)
      return fail("cannot remove stale " + s->path_ + ": " + errno_text(errno));
  }

  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (sock.get() < 0) return fail("cannot create socket: " + errno_text(errno));
  if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return fail("cannot bind " + s->path_ + ": " + errno_text(errno));
  ::chmod(s->path_.c_str(), 0600);
  if (::listen(sock.get(), 16) != 0) {
    // Saved first because unlink may overwrite errno. The file is removed here because dev_ and
    // ino_ are not recorded yet, so the destructor would not recognise it as its own.
    int err = errno;
    ::unlink(s->path_.c_str());
    return fail("cannot listen on " + s->path_ + ": " + errno_text(err));
  }
  // Device and inode identify this very socket file, so the destructor can tell it from a later
  // one at the same path.
  if (::lstat(s->path_.c_str(), &st) == 0) {
    s->dev_ = st.st_dev;
    s->ino_ = st.st_ino;
  }

  s->listen_fd_ = sock.release();
  s->lock_fd_ = lock.release();
  // The raw pointer stays valid when the unique_ptr is moved to the caller, and the destructor
  // destroys the source before the object goes.
  s->listen_source_ = g_unix_fd_source_new(s->listen_fd_, G_IO_IN);
  g_source_set_callback(s->listen_source_, G_SOURCE_FUNC(on_listen_ready), s.get(), nullptr);
  g_source_attach(s->listen_source_, g_main_context_default());
  return R::success(std::move(s));
}

SingleInstanceServer::~SingleInstanceServer() {
  while (!conns_.empty()) close_conn(conns_.begin()->first);
  if (listen_source_) {
    g_source_destroy(listen_source_);
    g_source_unref(listen_source_);
  }
  // Remove the socket only while it is still the one we bound.
  struct stat st {};
  // In a server that failed before binding, dev_ and ino_ are still 0, so giving up does not
  // delete the running instance's socket.
  if (!path_.empty() && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
    ::unlink(path_.c_str());
  if (listen_fd_ >= 0) ::close(listen_fd_);
  // The lock goes last: a new launch cannot take it until the old socket file has been dealt with.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

gboolean SingleInstanceServer::on_listen_ready(gint, GIOCondition, gpointer self) {
  static_cast<SingleInstanceServer*>(self)->accept_all();
  return G_SOURCE_CONTINUE;
}

// Accepts until the queue is empty, so one wake-up serves all clients waiting at that moment.
void SingleInstanceServer::accept_all() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN, or out of descriptors: try again at the next wake-up
    }
    if (!peer_is_same_user(fd)) {
      ::close(fd);
      continue;
    }
    // With 64 clients pending, the oldest that has sent nothing is closed. If all 64 have sent
    // something, the newcomer is turned away instead.
    if (conns_.size() >= kMaxPendingConns) {
      const Conn* silent = nullptr;
      for (const auto& [_, other] : conns_)
        if (other->buf.empty() && (!silent || other->since < silent->since)) silent = other.get();
      if (!silent) {
        ::close(fd);
        continue;
      }
      close_conn(silent->fd);
    }
    auto c = std::make_unique<Conn>();
    c->server = this;
    c->fd = fd;
    // Hang-up and error wake the handler too; its recv then returns 0 or fails, and the connection
    // is closed.
    c->io = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(c->io, G_SOURCE_FUNC(on_conn_ready), c.get(), nullptr);
    g_source_attach(c->io, g_main_context_default());
    // A client that connects and then says nothing is dropped soon; one that has begun gets
    // the whole hand-over time. Reads never block, so the main thread goes on meanwhile.
    c->since = std::chrono::steady_clock::now();
    c->timer = g_timeout_source_new(static_cast<guint>(kFirstByteTimeout.count()));
    g_source_set_callback(c->timer, on_conn_timeout, c.get(), nullptr);
    g_source_attach(c->timer, g_main_context_default());
    // Moving the unique_ptr leaves the Conn where it is, so the addresses given to both sources
    // stay good.
    conns_[fd] = std::move(c);
  }
}

void SingleInstanceServer::close_conn(int fd) {
  auto it = conns_.find(fd);
  if (it == conns_.end()) return;
  Conn& c = *it->second;
  // The sources go before the descriptor is closed, so the main loop does not watch a number the
  // system may hand out again. This also works from inside a source's own callback, as GLib holds
  // a reference while dispatching.
  for (GSource* src : {c.io, c.timer}) {
    if (!src) continue;
    g_source_destroy(src);
    g_source_unref(src);
  }
  ::close(c.fd);
  conns_.erase(it);
}

gboolean SingleInstanceServer::on_conn_timeout(gpointer conn) {
  auto* c = static_cast<Conn*>(conn);
  // Runs at most twice per client. After one second a client that has sent nothing is dropped,
  // while one that has begun gets a second timer; when that fires, heard is set and the client is
  // dropped whatever it has sent.
  if (c->buf.empty() || c->heard) {
    c->server->close_conn(c->fd);
    return G_SOURCE_REMOVE;
  }
  c->heard = true;
  // 10 s less the 1 s already spent leaves 9000 ms.
  auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(kHandOverTimeout - kFirstByteTimeout);
  g_source_unref(c->timer);  // this one ends as it returns
  c->timer = g_timeout_source_new(static_cast<guint>(rest.count()));
  g_source_set_callback(c->timer, on_conn_timeout, c, nullptr);
  g_source_attach(c->timer, g_main_context_default());
  return G_SOURCE_REMOVE;
}

gboolean SingleInstanceServer::on_conn_ready(gint fd, GIOCondition, gpointer conn) {
  auto* c = static_cast<Conn*>(conn);
  SingleInstanceServer* self = c->server;
  bool eof = false;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      c->buf.append(buf, static_cast<std::size_t>(n));
      // The line break is looked for before the size check, so a message ending in this chunk
      // leaves its length to be judged below.
      if (c->buf.find('\n') != std::string::npos) break;
      // Exactly 65536 bytes may still wait for their line break; one byte more closes the
      // connection.
      if (c->buf.size() > kMaxHandOverBytes) {
        self->close_conn(fd);  // too large: dropped unread
        return G_SOURCE_REMOVE;
      }
      continue;
    }
    if (n == 0) {
      eof = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return G_SOURCE_CONTINUE;  // the rest comes later
    self->close_conn(fd);
    return G_SOURCE_REMOVE;
  }

  std::size_t end = c->buf.find('\n');
  if (end == std::string::npos && !eof) return G_SOURCE_CONTINUE;
  std::optional<HandOver> h;
  // The line break is not counted, and anything after it is ignored. At end of stream without one,
  // the whole buffer is the message. Over the limit, h stays empty and the client gets no
  // acknowledgement.
  if (end == std::string::npos ? c->buf.size() <= kMaxHandOverBytes : end <= kMaxHandOverBytes)
    h = decode_hand_over(std::string_view(c->buf).substr(0, end == std::string::npos ? c->buf.size() : end));
  // Sent before the callback, so the other launch can exit without waiting for whatever the
  // callback does.
  if (h) ::send(fd, kAck, std::strlen(kAck), MSG_NOSIGNAL | MSG_DONTWAIT);
  self->close_conn(fd);  // c is gone from here on
  if (h) {
    // The callback may end the server; keep what it needs on the stack.
    Callback cb = self->callback_;
    // Nothing may use self after this call.
    if (cb) cb(std::move(h->argv), std::move(h->cwd));
  }
  return G_SOURCE_REMOVE;
}

}  // namespace kova::platform
