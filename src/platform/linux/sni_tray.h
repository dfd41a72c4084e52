// The tray icon: a StatusNotifierItem of our own on the session bus, its menu
// served by libdbusmenu, with an XEmbed icon standing in while no
// StatusNotifierWatcher (panel) has taken it. The item registers with every
// watcher that appears, so a panel that starts (or restarts) after the app
// still gets the icon.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/lib/result.h"
#include "src/platform/linux/gobject_ptr.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace kova::platform {

struct TrayItem {
  std::string id;
  std::string text;
};

struct TrayOptions {
  std::string id = "main";
  // Straight (not premultiplied) RGBA, width x height pixels; copied.
  const unsigned char* icon_rgba = nullptr;
  unsigned icon_width = 0;
  unsigned icon_height = 0;
  // The same icon already encoded as PNG (say, off the main thread); encoded here when empty.
  std::string icon_png;
  // The icon theme's name shown when the PNG cannot be written.
  std::string fallback_icon_name;
  std::string runtime_folder_name;  // the icon file goes in this runtime folder (xdg_runtime_dir.h)
  std::string tooltip;
  std::vector<TrayItem> items;  // menu order
  // Called on the GTK main thread with the chosen item's id.
  std::function<void(const std::string& id)> on_item;
};

// All members run on the GTK main thread (gtk_init done).
class Tray {
 public:
  // Writes the icon as a PNG into the private runtime folder (panels read it
  // from there by name; without a folder, the theme icon `fallback_icon_name`
  // stands in) and puts the icon on the session bus, visible; it registers
  // with the panel once both are there. The reason when something cannot be
  // created.
  static Result<std::unique_ptr<Tray>> create(TrayOptions options);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  const std::string& id() const { return options_.id; }
  // StatusNotifier has no tooltip of its own: the title carries the text. The error text when
  // the panel could not be told (the icon keeps the text for its next reading).
  Error set_tooltip(const std::string& text);
  const std::string& tooltip() const { return options_.tooltip; }
  void set_visible(bool visible);
  bool visible() const { return visible_; }
  // The PNG the icon shows; empty when the theme icon stands in.
  const std::string& icon_file() const { return icon_file_; }

 private:
  Tray() = default;
  static void on_activate(GtkWidget* item, void* self);
  void fire(const std::string& id);
  void on_bus(GDBusConnection* bus);
  void register_with(const char* watcher);
  Error emit(const char* signal, const char* status);
  void show_fallback(bool show);

  TrayOptions options_;
  std::string icon_file_;
  std::string icon_dir_;
  std::string icon_name_;
  std::string path_;  // the item's object path; its menu's is path_ + "/Menu"
  GObjectPtr<GtkWidget> menu_;
  GObjectPtr<DbusmenuServer> menu_server_;
  GObjectPtr<DbusmenuMenuitem> menu_root_;
  GObjectPtr<GCancellable> cancel_;  // the bus look-up and registrations on their way
  GObjectPtr<GDBusConnection> bus_;
  unsigned object_id_ = 0;
  unsigned watch_id_ = 0;
  GObjectPtr<GtkStatusIcon> fallback_;
  bool visible_ = true;
};

}  // namespace kova::platform
