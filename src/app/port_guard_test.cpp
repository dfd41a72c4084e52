/*
 * Checks port_is_free against real sockets: a Listener holds a port the kernel picked, and the
 * guard must call that port taken for the IPv4 and IPv6 loopback and wildcard addresses alike.
 * Once a listener is gone, its port must count as free again.
 */
#include "src/app/port_guard.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kova::app {
namespace {

// A listener on an ephemeral port of `family`'s loopback or wildcard; its port, or 0.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener(int family, bool wildcard) {
    fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int one = 1;
    // Keeps the IPv6 wildcard off IPv4, so that case is caught by the guard's IPv6 attempts alone.
    if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(wildcard ? INADDR_ANY : INADDR_LOOPBACK);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = wildcard ? in6addr_any : in6addr_loopback;
      len = sizeof *a;
    }
    // The zeroed address asks for port 0, so the kernel picks one. On failure port stays 0, and
    // the destructor still closes fd.
    if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, 1) != 0) return;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
};

TEST(PortGuard, AListenerOnAnyLoopbackOrWildcardTakesThePort) {
  struct Case {
    const char* name;
    int family;
    bool wildcard;
  };
  const Case cases[] = {
      {"127.0.0.1", AF_INET, false}, {"0.0.0.0", AF_INET, true}, {"[::1]", AF_INET6, false}, {"[::]", AF_INET6, true}};
  for (const auto& c : cases) {
    Listener l(c.family, c.wildcard);
    if (!l.port) {
      // Only an IPv6 case may be skipped; an IPv4 listener that fails is an error.
      ASSERT_EQ(c.family, AF_INET6) << c.name;
      continue;  // no IPv6 on this machine
    }
    EXPECT_FALSE(port_is_free(l.port)) << c.name;
  }
  int free_port = 0;
  {
    // The inner scope closes the listener before its port is tried.
    Listener l(AF_INET, false);
    free_port = l.port;
  }
  EXPECT_TRUE(port_is_free(free_port));
}

}  // namespace
}  // namespace kova::app
