// The tray icon: a StatusNotifierItem through libayatana-appindicator3 (which
// falls back to an XEmbed icon where no StatusNotifier host runs), with a
// menu of plain items.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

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
  std::string fallback_icon_name = "dev.kovabox.Kovabox";
  std::string tooltip;
  std::vector<TrayItem> items;  // menu order
  // Called on the GTK main thread with the chosen item's id.
  std::function<void(const std::string& id)> on_item;
};

// All members run on the GTK main thread (gtk_init done).
class Tray {
 public:
  // Writes the icon as a PNG into the private runtime folder (the indicator
  // reads it from there by name; without a folder, the theme icon
  // `fallback_icon_name` stands in) and registers the icon, visible. Returns
  // null with the reason in `error` when something cannot be created.
  static std::unique_ptr<Tray> create(TrayOptions options, std::string* error);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  const std::string& id() const { return options_.id; }
  // StatusNotifier has no tooltip of its own: the title carries the text.
  void set_tooltip(const std::string& text);
  const std::string& tooltip() const { return options_.tooltip; }
  void set_visible(bool visible);
  bool visible() const { return visible_; }
  // The PNG the indicator shows; empty when the theme icon stands in.
  const std::string& icon_file() const { return icon_file_; }

 private:
  Tray() = default;
  static void on_activate(GtkWidget* item, void* self);

  TrayOptions options_;
  std::string icon_file_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  bool visible_ = true;
};

}  // namespace kova::platform
