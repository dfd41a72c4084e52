#include "src/platform/linux/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "src/lib/safe_file.h"
#include "src/platform/linux/single_instance.h"

namespace kova::platform {

namespace {

constexpr const char* kItemIdKey = "kova-tray-item-id";

// The id ends up in a file name, an icon name and a D-Bus object path.
bool valid_id(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

std::optional<std::string> icon_png(const unsigned char* rgba, unsigned width, unsigned height,
                                    std::string* png) {
  if (!rgba || width == 0 || height == 0 || width > 4096 || height > 4096)
    return std::string("the tray icon has no pixels");
  GBytes* bytes = g_bytes_new(rgba, static_cast<gsize>(width) * height * 4);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                                static_cast<int>(height), static_cast<int>(width * 4));
  g_bytes_unref(bytes);
  if (!pixbuf) return std::string("could not make the tray icon image");
  gchar* buf = nullptr;
  gsize size = 0;
  GError* err = nullptr;
  gboolean ok = gdk_pixbuf_save_to_buffer(pixbuf, &buf, &size, "png", &err, nullptr);
  g_object_unref(pixbuf);
  if (!ok) {
    std::string text = std::string("could not encode the tray icon: ") + (err ? err->message : "unknown error");
    if (err) g_error_free(err);
    return text;
  }
  png->assign(buf, size);
  g_free(buf);
  return std::nullopt;
}

}  // namespace

std::unique_ptr<Tray> Tray::create(TrayOptions options, std::string* error) {
  auto fail = [&](std::string text) -> std::unique_ptr<Tray> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  if (!valid_id(options.id)) return fail("invalid tray icon id \"" + options.id + "\"");

  std::string png;
  if (auto err = icon_png(options.icon_rgba, options.icon_width, options.icon_height, &png)) return fail(*err);

  // The indicator names its icon; hosts look the name up in this folder.
  std::string why;
  auto runtime = private_runtime_dir(true, &why);
  if (!runtime) return fail("no folder for the tray icon: " + why);
  const std::string icon_dir = *runtime + "/icons";
  if (::mkdir(icon_dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot create " + icon_dir + ": " + std::strerror(errno));
  const std::string icon_name = "kovabox-tray-" + options.id;

  std::unique_ptr<Tray> t(new Tray());
  t->icon_file_ = icon_dir + "/" + icon_name + ".png";
  if (auto err = write_file_atomic(t->icon_file_, png))
    return fail("cannot write " + t->icon_file_ + ": " + err->message);

  t->menu_ = gtk_menu_new();
  if (!t->menu_) return fail("could not create the tray menu");
  g_object_ref_sink(t->menu_);
  for (const auto& item : options.items) {
    GtkWidget* w = gtk_menu_item_new_with_label(item.text.c_str());
    if (!w) return fail("could not create the tray menu item \"" + item.id + "\"");
    g_object_set_data_full(G_OBJECT(w), kItemIdKey, g_strdup(item.id.c_str()), g_free);
    g_signal_connect(w, "activate", G_CALLBACK(on_activate), t.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(t->menu_), w);
    gtk_widget_show(w);
  }

  t->indicator_ = app_indicator_new_with_path(options.id.c_str(), icon_name.c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
  if (!t->indicator_) return fail("could not create the tray icon");
  app_indicator_set_title(t->indicator_, options.tooltip.c_str());
  app_indicator_set_menu(t->indicator_, GTK_MENU(t->menu_));
  app_indicator_set_status(t->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  t->options_ = std::move(options);
  return t;
}

Tray::~Tray() {
  if (indicator_) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  if (!icon_file_.empty()) ::unlink(icon_file_.c_str());
}

void Tray::on_activate(GtkWidget* item, void* self) {
  auto* t = static_cast<Tray*>(self);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (!id || !t->options_.on_item) return;
  // The handler may drop the tray (quit); keep the id and the callback alive.
  std::string copy = id;
  auto cb = t->options_.on_item;
  cb(copy);
}

void Tray::set_tooltip(const std::string& text) {
  options_.tooltip = text;
  if (indicator_) app_indicator_set_title(indicator_, text.c_str());
}

void Tray::set_visible(bool visible) {
  visible_ = visible;
  if (indicator_)
    app_indicator_set_status(indicator_, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

}  // namespace kova::platform
