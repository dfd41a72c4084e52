/* The floor the start-up benchmark measures the app against: a bare GTK window with one WebKitGTK
 * view on a tiny page that opens the same WebSocket the app's page opens, and nothing else.
 *   webview_floor [ws url]       (default ws://127.0.0.1:19720/)
 * The page's socket stays open; the program runs until it is killed or the window is closed. */
#include <gtk/gtk.h>
#include <stdio.h>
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
    if (*s == '"' || *s == '\\' || *s == '<') g_string_append_printf(out, "\\x%02x", (unsigned char)*s);
    else g_string_append_c(out, *s);
  }
  g_string_append_c(out, '"');
}

static void on_destroy(GtkWidget* w, gpointer data) {
  (void)w;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char** argv) {
  const char* url = argc > 1 ? argv[1] : "ws://127.0.0.1:19720/";
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "cannot open display\n");
    return 1;
  }
  GString* quoted = g_string_new(NULL);
  quote_js(quoted, url);
  gchar* html = g_strdup_printf(kPage, quoted->str);
  g_string_free(quoted, TRUE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 700);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, "http://localhost/");
  g_free(html);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
