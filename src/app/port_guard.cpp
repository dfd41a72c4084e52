#include "src/app/port_guard.h"

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "src/context/app_config.h"

namespace kova {

bool port_is_free(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Without SO_REUSEADDR the port stays refused for a minute after the sidecar's connections close.
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 1) == 0;
  close(fd);
  return ok;
}

[[noreturn]] void show_port_in_use_dialog() {
  const char* text = "请先退出 Kova";
  const char* display = std::getenv("DISPLAY");
  if (display && *display && gtk_init_check(nullptr, nullptr)) {
    GtkWidget* dlg = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text);
    gtk_window_set_title(GTK_WINDOW(dlg), kProductName);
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
  if (!port_is_free(kSidecarPort)) show_port_in_use_dialog();
}

}  // namespace kova
