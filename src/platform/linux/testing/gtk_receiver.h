#pragma once
// A GTK application that receives typed text, in a process of its own as a real one is: a focused
// window with a text view. Every piece of text inserted into it is written to a pipe.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace kova::platform::testing {

class GtkReceiver {
 public:
  explicit GtkReceiver(const std::string& display) {
    int ready[2], out[2];
    if (pipe(ready) != 0 || pipe(out) != 0) return;
    std::fflush(nullptr);  // nothing buffered is written twice
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(out[0]);
      run(display, ready[1], out[1]);
      _exit(0);
    }
    close(ready[1]);
    close(out[1]);
    out_ = out[0];
    char c = 0;
    pollfd fd{ready[0], POLLIN, 0};
    ready_ = poll(&fd, 1, 30000) == 1 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~GtkReceiver() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool ready() const { return ready_; }
  // What it has received, once that is `bytes` long or nothing more came for `quiet`.
  std::string read_text(std::size_t bytes, std::chrono::milliseconds quiet = std::chrono::milliseconds(20000)) {
    while (got_.size() < bytes) {
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(quiet.count())) <= 0) break;
      char buf[4096];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      got_.append(buf, static_cast<std::size_t>(n));
    }
    return got_;
  }

 private:
  struct Ctx {
    int ready, out;
    bool sent = false;
  };
  static void run(const std::string& display, int ready, int out) {
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    if (!gtk_init_check(nullptr, nullptr)) return;
    static Ctx ctx{ready, out};
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = gtk_text_view_new();
    gtk_container_add(GTK_CONTAINER(win), view);
    gtk_window_set_default_size(GTK_WINDOW(win), 300, 200);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    g_signal_connect(buffer, "insert-text",
                     G_CALLBACK(+[](GtkTextBuffer*, GtkTextIter*, gchar* text, gint len, gpointer) {
                       if (write(ctx.out, text, static_cast<std::size_t>(len)) != len) _exit(1);
                     }),
                     nullptr);
    g_signal_connect(view, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                       if (!ctx.sent) ctx.sent = write(ctx.ready, "r", 1) == 1;
                       return FALSE;
                     }),
                     nullptr);
    gtk_widget_show_all(win);
    gtk_widget_grab_focus(view);
    // No window manager on the test server: the window takes the focus itself once it is mapped.
    g_signal_connect(win, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                       GdkWindow* gw = gtk_widget_get_window(w);
                       XSetInputFocus(GDK_WINDOW_XDISPLAY(gw), GDK_WINDOW_XID(gw), RevertToParent, CurrentTime);
                       return FALSE;
                     }),
                     nullptr);
    gtk_main();
  }
  pid_t pid_ = -1;
  int out_ = -1;
  bool ready_ = false;
  std::string got_;
};

}  // namespace kova::platform::testing
