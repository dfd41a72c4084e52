#include "src/platform/linux/gtk_file_drop.h"

#include <gtk/gtk.h>

#include <optional>

#include "src/lib/file_uri.h"

namespace kova::platform {

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// The view asks for every target it knows while the pointer first moves over it, the URI list
// among them; its answer passes here on the way, so the paths are known by the time of the drop.
// A drop that names local files is taken from the view: it would type their URLs into a text
// field or open them in place of the page (and offers the page no files, only URL text).
struct DropWatch {
  std::function<void(std::vector<std::string>, DropPoint)> on_drop;
  std::function<void(std::optional<DropPoint>)> on_hover;
  bool hovering = false;              // on_hover was told of a point and not yet of the leave
  GdkDragContext* context = nullptr;  // the drag whose list is held (a reference)
  std::optional<std::vector<std::string>> paths;
  bool waiting = false;  // released before its list arrived: this drop is ours to finish
  DropPoint at;          // where it was released

  ~DropWatch() { g_clear_object(&context); }
  void track(GdkDragContext* ctx) {
    if (ctx == context) return;
    g_set_object(&context, ctx);
    paths.reset();
    waiting = false;
  }
  // Ends the drag's watch; reports the paths when there are any.
  bool finish(std::vector<std::string> found) {
    g_clear_object(&context);
    paths.reset();
    waiting = false;
    if (found.empty()) return false;
    on_drop(std::move(found), at);
    return true;
  }
};

void on_data_received(GtkWidget* widget, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint time,
                      gpointer self) {
  auto* w = static_cast<DropWatch*>(self);
  if (gtk_selection_data_get_target(data) != uri_list_atom()) return;
  w->track(ctx);
  gint length = 0;
  const guchar* raw = gtk_selection_data_get_data_with_length(data, &length);
  std::vector<std::string> found;
  if (raw && length > 0)
    found = local_paths_from_uri_list({reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length)});
  if (!w->waiting) {
    w->paths = std::move(found);
    return;
  }
  // The view has let this drop go; it must not take the late data for a new one.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  gtk_drag_finish(ctx, w->finish(std::move(found)), FALSE, time);
}

// Files over the view, once their list has shown they are files: the page may mark its target.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint, gpointer self) {
  auto* w = static_cast<DropWatch*>(self);
  if (w->on_hover && w->context == ctx && w->paths && !w->paths->empty()) {
    w->hovering = true;
    w->on_hover(DropPoint{x, y});
  }
  return FALSE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  auto* w = static_cast<DropWatch*>(self);
  if (!w->hovering) return;
  w->hovering = false;
  w->on_hover(std::nullopt);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time, gpointer self) {
  auto* w = static_cast<DropWatch*>(self);
  if (!g_list_find(gdk_drag_context_list_targets(ctx), uri_list_atom())) return FALSE;
  if (w->context == ctx && w->paths) {
    w->at = {x, y};
    if (!w->finish(std::move(*w->paths))) return FALSE;  // links, not files: the view drops them
    gtk_drag_finish(ctx, TRUE, FALSE, time);
    return TRUE;
  }
  // Released before the list came back (the view asked for it on the first motion).
  w->track(ctx);
  w->waiting = true;
  w->at = {x, y};
  return TRUE;
}

}  // namespace

std::vector<std::string> local_paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  // The page gets the paths as JSON text: a name that is not UTF-8 could not be given back.
  for (const auto& uri : parse_uri_list(uri_list))
    if (auto path = local_file_path(uri); path && g_utf8_validate(path->c_str(), -1, nullptr))
      paths.push_back(std::move(*path));
  return paths;
}

void watch_file_drops(WebKitWebView* view, std::function<void(std::vector<std::string>, DropPoint)> on_drop,
                      std::function<void(std::optional<DropPoint>)> on_hover) {
  auto* w = new DropWatch;
  w->on_drop = std::move(on_drop);
  w->on_hover = std::move(on_hover);
  g_object_set_data_full(G_OBJECT(view), "kova-file-drop", w, [](gpointer p) { delete static_cast<DropWatch*>(p); });
  // Before the view's own handlers, which run after the default ones.
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), w);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), w);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), w);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), w);
}

}  // namespace kova::platform
