/* The floor the start-up benchmark measures the app against: a bare GTK window with one WebKitGTK
 * view on a tiny page that opens the same WebSocket the app's page opens, and nothing else.
 *   webview_floor [ws url]       (default ws://127.0.0.1:19720/)
 * The page's socket stays open; the program runs until it is killed or the window is closed.
 * With KOVA_STARTUP_TRACE set it prints the app's phase stamps ("kova-startup <phase> <unix ms>" on
 * stderr, each once) where it has the same phase, so the bench can set the two side by side. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset='utf-8'><title>floor</title></head>"
    "<body><p id='s'>connecting</p><script>"
    "const ws = new WebSocket(%s);"
    "ws.onopen = () => { document.getElementById('s').textContent = 'open'; };"
    "ws.onclose = () => { document.getElementById('s').textContent = 'closed'; };"
    "window.__floorSocket = ws;"
    "</script></body></html>";

static void quote_js(GString* out, const char* s) {
  g_string_append_c(out, '"');
  for (; *s; ++s) {
    if (*s == '"' || *s == '\\' || *s == '<')
      g_string_append_printf(out, "\\x%02x", (unsigned char)*s);
    else
      g_string_append_c(out, *s);
  }
  g_string_append_c(out, '"');
}

static gboolean tracing;

static void stamp(const char* phase) {
  if (tracing) fprintf(stderr, "kova-startup %s %.1f\n", phase, (double)g_get_real_time() / 1000.0);
}

static gboolean on_map(GtkWidget* w, GdkEvent* ev, gpointer data) {
  (void)w;
  (void)ev;
  (void)data;
  stamp("window:main");
  return FALSE;
}

static void on_web_process(WebKitWebContext* c, gpointer data) {
  (void)c;
  (void)data;
  stamp("web-process");
}

static void on_load(WebKitWebView* v, WebKitLoadEvent ev, gpointer data) {
  (void)v;
  (void)data;
  if (ev == WEBKIT_LOAD_STARTED) stamp("load-started:main");
  if (ev == WEBKIT_LOAD_COMMITTED) stamp("load-committed:main");
}

static void on_destroy(GtkWidget* w, gpointer data) {
  (void)w;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char** argv) {
  const char* url = argc > 1 ? argv[1] : "ws://127.0.0.1:19720/";
  tracing = getenv("KOVA_STARTUP_TRACE") != NULL;
  stamp("main");
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "cannot open display\n");
    return 1;
  }
  GString* quoted = g_string_new(NULL);
  quote_js(quoted, url);
  gchar* html = g_strdup_printf(kPage, quoted->str);
  g_string_free(quoted, TRUE);

  stamp("gtk-init");
  if (tracing)
    g_signal_connect(webkit_web_context_get_default(), "initialize-web-extensions", G_CALLBACK(on_web_process), NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 700);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);
  if (tracing) {
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), NULL);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  }
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, "http://localhost/");
  g_free(html);
  gtk_widget_show_all(window);
  stamp("main-loop");
  gtk_main();
  return 0;
}
