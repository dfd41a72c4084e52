/*
 * Runs a small HTTP/1.1 server on loopback that records requests and answers them in the
 * configured mode. An acceptor thread starts one worker per connection; the worker reads a
 * request, parses its envelope, stores it and then replies, repeating while the connection lasts.
 * Recorded requests, open descriptors and the mode are shared under one mutex, and a condition
 * variable tells waiting tests that a request arrived. Blocking loops poll in 100 ms steps, so
 * they notice the stop flag.
 */
#include "src/telemetry/testing/fake_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "src/lib/json_util.h"

namespace kova::testing {

FakeEndpoint::FakeEndpoint() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0 from the zeroed address, so the kernel picks a free one; getsockname below
  // reads it back for dsn().
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("fake endpoint: cannot listen");
  }
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. The flag and the shutdowns get the threads out of their waits, the acceptor
// is joined first because it appends to workers_, and the listening socket is closed once nobody
// polls it. The mutex must be free before the joins, since finishing workers take it.
FakeEndpoint::~FakeEndpoint() {
  stop_ = true;
  shutdown(listen_fd_, SHUT_RDWR);
  {
    std::lock_guard lock(mu_);
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  acceptor_.join();
  for (auto& t : workers_) t.join();
  close(listen_fd_);
}

std::string FakeEndpoint::dsn(const std::string& key, int project) const {
  return "http://" + key + "@127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(project);
}

void FakeEndpoint::set_mode(Mode mode, int status, std::vector<std::string> extra_headers) {
  std::lock_guard lock(mu_);
  mode_ = mode;
  status_ = status;
  extra_headers_ = std::move(extra_headers);
}

void FakeEndpoint::accept_loop() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    // Registered before the worker starts and under the same lock, so the worker's final erase
    // finds the descriptor.
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

namespace {

// Appends one chunk of whatever has arrived. False means end of stream, an error or a stop
// request; a poll timeout just loops.
bool read_more(int fd, std::string& buf, const std::atomic<bool>& stop) {
  char chunk[65536];
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, 100);
    if (r == 0) continue;
    if (r < 0) return false;
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  return false;
}

void write_all(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    // send may take part of the data, hence the offset. MSG_NOSIGNAL keeps a client that hung up
    // from killing the test process with SIGPIPE.
    ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace

// `buf` lives across requests: bytes read beyond one body are the start of the next request on the
// same connection.
void FakeEndpoint::serve(int fd) {
  std::string buf;
  for (;;) {
    std::size_t head_end;
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more(fd, buf, stop_)) goto done;
    }
    RecordedRequest req;
    std::size_t content_length = 0;
    {
      std::string head = buf.substr(0, head_end);
      std::size_t line_end = head.find("\r\n");
      std::string request_line = head.substr(0, line_end);
      auto sp1 = request_line.find(' '), sp2 = request_line.rfind(' ');
      req.method = request_line.substr(0, sp1);
      // The text between the first and last space: "POST /a/ HTTP/1.1" has them at 4 and 8, giving
      // the three characters "/a/".
      req.path = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
      while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        // The head was cut before the blank line, so its last header has no line ending of its
        // own.
        if (e == std::string::npos) e = head.size();
        std::string line = head.substr(pos, e - pos);
        pos = e + 2;
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Lower-cased so that tests and the length check below find a header however the client
        // spelled it. A repeated header keeps its last value.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        req.headers[name] = value;
        if (name == "content-length") content_length = std::stoul(value);
      }
    }
    buf.erase(0, head_end + 4);
    while (buf.size() < content_length) {
      if (!read_more(fd, buf, stop_)) goto done;
    }
    req.body = buf.substr(0, content_length);
    buf.erase(0, content_length);
    auto parsed = telemetry::parse_envelope(req.body);
    if (parsed) {
      req.envelope = std::move(*parsed.value);
      req.parsed = true;
    }
    Mode mode;
    int status;
    std::vector<std::string> extra;
    {
      std::lock_guard lock(mu_);
      // Stored before any reply goes out, so a client that has its answer can count on the request
      // being visible. The mode is copied under the same lock; a later set_mode affects later
      // requests.
      requests_.push_back(req);
      mode = mode_;
      status = status_;
      extra = extra_headers_;
    }
    changed_.notify_all();
    if (mode == Mode::Hang) {
      // Never answers; discards incoming bytes until the client closes the connection or the
      // endpoint is destroyed.
      while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
          char c;
          if (read(fd, &c, 1) <= 0) break;
        }
      }
      goto done;
    }
    if (mode == Mode::Garbage) {
      static const char kGarbage[] = "\0<<not http>>\r\n\r\n";
      // The length is passed explicitly because the text starts with a NUL and would otherwise
      // become an empty string.
      write_all(fd, std::string(kGarbage, sizeof kGarbage - 1));
      goto done;
    }
    int code = mode == Mode::Status ? status : 200;
    std::string body = code == 200 ? "{\"id\":\"x\"}" : "{\"detail\":\"error\"}";
    std::string response = "HTTP/1.1 " + std::to_string(code) +
                           " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n";
    for (const auto& h : extra) response += h + "\r\n";
    response += "\r\n" + body;
    write_all(fd, response);
  }
done:
  std::lock_guard lock(mu_);
  // Erased and closed under one lock, so the destructor cannot shut down a descriptor number that
  // has been reused.
  std::erase(open_fds_, fd);
  close(fd);
}

std::vector<RecordedRequest> FakeEndpoint::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<nlohmann::json> FakeEndpoint::events() const {
  std::vector<nlohmann::json> out;
  for (const auto& req : requests()) {
    for (const auto& item : req.envelope.items) {
      nlohmann::json event;
      if (item.type() == "event" && !parse_json(item.payload, event)) out.push_back(std::move(event));
    }
  }
  return out;
}

// The predicate runs with mu_ held. It must use the vector it is given; calling requests() or
// events() from it would deadlock.
bool FakeEndpoint::wait_for(const std::function<bool(const std::vector<RecordedRequest>&)>& pred,
                            std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return pred(requests_); });
}

bool FakeEndpoint::wait_for_events(std::size_t count, std::chrono::milliseconds timeout) const {
  return wait_for(
      [count](const std::vector<RecordedRequest>& reqs) {
        std::size_t n = 0;
        for (const auto& r : reqs) {
          // Counts items by type without parsing payloads, whereas events() omits those that fail
          // to parse.
          for (const auto& item : r.envelope.items) n += item.type() == "event";
        }
        return n >= count;
      },
      timeout);
}

}  // namespace kova::testing
