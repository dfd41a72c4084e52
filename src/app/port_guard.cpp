#include "src/app/port_guard.h"

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "src/context/app_config.h"
#include "src/sidecar/tree_watcher.h"

namespace kova::app {

namespace {

enum class Bind { Free, Taken, NoFamily };

// Binds and listens on `addr` for a moment. Without SO_REUSEADDR the port stays refused for a
// minute after the sidecar's connections close.
Bind try_bind(int family, const sockaddr* addr, socklen_t len) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno == EAFNOSUPPORT ? Bind::NoFamily : Bind::Taken;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  Bind result = Bind::Free;
  if (bind(fd, addr, len) != 0)
    result = errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT ? Bind::NoFamily : Bind::Taken;
  else if (listen(fd, 1) != 0)
    result = Bind::Taken;
  close(fd);
  return result;
}

}  // namespace

bool port_is_free(int port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(static_cast<uint16_t>(port));
  v4.sin_addr.s_addr = htonl(INADDR_ANY);
  if (try_bind(AF_INET, reinterpret_cast<sockaddr*>(&v4), sizeof v4) != Bind::Free) return false;
  // The page dials "localhost", which the webview tries on ::1 first: a listener there (or on the
  // IPv6 wildcard) would take its traffic. A machine without IPv6 has nothing to take it.
  for (const in6_addr& a : {in6addr_loopback, in6addr_any}) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    v6.sin6_addr = a;
    if (try_bind(AF_INET6, reinterpret_cast<sockaddr*>(&v6), sizeof v6) == Bind::Taken) return false;
  }
  return true;
}

[[noreturn]] void show_port_in_use_dialog() {
  const char* text = "请先退出 Kova";
  const char* display = std::getenv("DISPLAY");
  if (display && *display && gtk_init_check(nullptr, nullptr)) {
    GtkWidget* dlg = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text);
    gtk_window_set_title(GTK_WINDOW(dlg), context::kProductName);
    gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
    std::fprintf(stderr, "%s\n", text);
    gtk_dialog_run(GTK_DIALOG(dlg));
    gtk_widget_destroy(dlg);
  } else {
    std::fprintf(stderr, "%s\n", text);
  }
  std::fflush(stderr);
  _exit(1);
}

void ensure_port_free() {
  if (port_is_free(context::kSidecarPort)) return;
  // A shell that died with its watcher may have left its sidecar on the port.
  if (int n = sidecar::stop_trees_of_dead_shells()) {
    std::fprintf(stderr, "stopped %d processes left by the sidecar of a shell that is gone\n", n);
    if (port_is_free(context::kSidecarPort)) return;
  }
  show_port_in_use_dialog();
}

}  // namespace kova::app
