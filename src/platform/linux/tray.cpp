/*
 * Shows a tray icon with a menu through the app indicator library and reports menu choices to a
 * callback. Creation checks the id, writes the icon as a PNG where the indicator can find it by
 * name, builds the menu, then registers the indicator; a failure on the way drops the half-built
 * object, whose destructor releases what exists so far. Each menu item carries its own id, which
 * the activation handler reads back.
 */
#include "src/platform/linux/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "src/lib/safe_file.h"
#include "src/platform/linux/icon_png.h"
#include "src/platform/linux/single_instance.h"

namespace kova::platform {

namespace {

constexpr const char* kItemIdKey = "kova-tray-item-id";

// The id ends up in a file name, an icon name and a D-Bus object path.
bool valid_id(const std::string& id) {
  if (id.empty()) return false;
  // For example "main" passes, while "a/b" and "a.b" are refused.
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

}  // namespace

std::unique_ptr<Tray> Tray::create(TrayOptions options, std::string* error) {
  auto fail = [&](std::string text) -> std::unique_ptr<Tray> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  if (!valid_id(options.id)) return fail("invalid tray icon id \"" + options.id + "\"");

  // Moved out, so the options kept in the Tray do not hold the PNG bytes for its lifetime.
  std::string png = std::move(options.icon_png);
  if (png.empty())
    if (auto err = encode_icon_png(options.icon_rgba, options.icon_width, options.icon_height, &png)) return fail(*err);

  // The indicator names its icon; hosts look the name up in this folder. Without
  // one, the installed theme icon stands in: a tray icon is no reason to fail.
  std::unique_ptr<Tray> t(new Tray());
  // The name starts as the fallback and changes only after the PNG is written, so a failure needs
  // no undoing.
  std::string icon_dir, icon_name = options.fallback_icon_name, why;
  if (auto runtime = private_runtime_dir(true, &why)) {
    const std::string dir = *runtime + "/icons";
    const std::string name = "kovabox-tray-" + options.id;
    const std::string file = dir + "/" + name + ".png";
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      why = "cannot create " + dir + ": " + std::strerror(errno);
    else if (auto err = write_file_atomic(file, png))
      why = "cannot write " + file + ": " + err->message;
    else {
      icon_dir = dir, icon_name = name, t->icon_file_ = file;
      why.clear();
    }
  }
  if (!why.empty()) std::fprintf(stderr, "[tray] the theme icon %s stands in: %s\n", icon_name.c_str(), why.c_str());

  t->menu_ = gtk_menu_new();
  if (!t->menu_) return fail("could not create the tray menu");
  // The Tray holds its own reference, which the destructor gives back after destroying the widget.
  g_object_ref_sink(t->menu_);
  for (const auto& item : options.items) {
    GtkWidget* w = gtk_menu_item_new_with_label(item.text.c_str());
    if (!w) return fail("could not create the tray menu item \"" + item.id + "\"");
    // The item owns this copy of the id and g_free releases it with the item, so it outlives the
    // options.
    g_object_set_data_full(G_OBJECT(w), kItemIdKey, g_strdup(item.id.c_str()), g_free);
    g_signal_connect(w, "activate", G_CALLBACK(on_activate), t.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(t->menu_), w);
    gtk_widget_show(w);
  }

  // An empty icon_dir means no PNG was written, so the name is looked up in the installed theme
  // alone.
  t->indicator_ = icon_dir.empty()
                      ? app_indicator_new(options.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                      : app_indicator_new_with_path(options.id.c_str(), icon_name.c_str(),
                                                    APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
  if (!t->indicator_) return fail("could not create the tray icon");
  app_indicator_set_title(t->indicator_, options.tooltip.c_str());
  app_indicator_set_menu(t->indicator_, GTK_MENU(t->menu_));
  app_indicator_set_status(t->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  // Stored last, because the steps above still read from options.
  t->options_ = std::move(options);
  return t;
}

Tray::~Tray() {
  // Either pointer can be null here when create gave up halfway.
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
  // Destroying the tray frees the item's id string and options_, so the call uses local copies
  // only.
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
