/*
 * Puts an icon with a menu in the desktop's tray, as a StatusNotifierItem on the session bus or,
 * while no panel takes that, as a GtkStatusIcon. Creation checks the id, writes the icon file,
 * builds two copies of the menu and asks for the bus without waiting. The bus callback exports the
 * item and watches for the watcher's name; each appearance registers the item, and the outcome
 * hides or shows the fallback icon. Clicks from both menus meet in one function that calls the
 * owner's handler. Callbacks hold a bare pointer to the tray, so destruction cancels or
 * disconnects them first.
 */
#include "src/platform/linux/sni_tray.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "src/lib/safe_file.h"
#include "src/platform/linux/gdk_icon_png.h"
#include "src/platform/linux/xdg_runtime_dir.h"

namespace kova::platform {

namespace {

// Key under which both the GTK items and the dbusmenu items carry their id; the click handlers
// read it back from the object.
constexpr const char* kItemIdKey = "kova-tray-item-id";
constexpr const char* kItemIface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Each property here needs a branch of the same type in the getter in on_bus, which answers an
// unknown name with an error. No method has an out argument, which is why one empty reply serves
// them all.
constexpr const char* kItemXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// The id ends up in a file name, an icon name and a D-Bus object path.
bool valid_id(const std::string& id) {
  // An empty id would leave the object path ending in "/", which D-Bus does not accept.
  if (id.empty()) return false;
  // ASCII ranges rather than isalnum, so the locale has no say. "main-1" passes; "a/b" and "a.b"
  // do not, so an id cannot add a folder to the icon's path.
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

GDBusInterfaceInfo* item_interface() {
  // Parsed on the first call and kept for the life of the process; callers borrow the interface
  // and must not free it.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node->interfaces[0];
}

// False for a null error. Completion callbacks must ask this before they touch their Tray pointer,
// since a cancelled call may finish after the tray was destroyed.
bool cancelled(const GError* err) { return g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

// Success means the menu and icon are ready, not that a panel shows them: that is settled later,
// from the main loop. A failure after the Tray exists runs its destructor on a half-built object,
// hence the null and zero checks there.
Result<std::unique_ptr<Tray>> Tray::create(TrayOptions options) {
  auto fail = [](std::string text) { return Result<std::unique_ptr<Tray>>::failure(std::move(text)); };
  if (!valid_id(options.id)) return fail("invalid tray icon id \"" + options.id + "\"");

  std::string png = std::move(options.icon_png);
  // Ready-made PNG bytes win; the raw RGBA pixels are encoded only when there are none.
  if (png.empty()) {
    auto encoded = encode_icon_png(options.icon_rgba, options.icon_width, options.icon_height);
    if (!encoded) return fail(encoded.error);
    png = std::move(*encoded.value);
  }

  // The item names its icon; panels look the name up in this folder. Without
  // one, the installed theme icon stands in: a tray icon is no reason to fail.
  std::unique_ptr<Tray> t(new Tray());
  std::string why;
  t->icon_name_ = options.fallback_icon_name;
  if (auto runtime = private_runtime_dir(options.runtime_folder_name, true); !runtime) {
    why = runtime.error;
  } else {
    const std::string dir = *runtime.value + "/icons";
    const std::string name = options.runtime_folder_name + "-tray-" + options.id;
    const std::string file = dir + "/" + name + ".png";
    // The folder may remain from an earlier run or belong to another icon, so EEXIST counts as
    // success. Mode 0700 keeps it to this user.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      why = "cannot create " + dir + ": " + std::strerror(errno);
    else if (auto err = write_file_atomic(file, png))
      why = "cannot write " + file + ": " + err->message;
    else {
      // Set together, and only once the file is written. An empty icon_file_ therefore means the
      // theme icon is in use, which show_fallback and the destructor rely on.
      t->icon_dir_ = dir, t->icon_name_ = name, t->icon_file_ = file;
      why.clear();
    }
  }
  if (!why.empty())
    std::fprintf(stderr, "[tray] the theme icon %s stands in: %s\n", t->icon_name_.c_str(), why.c_str());

  // The same items twice: a GTK menu for the XEmbed icon, a dbusmenu for panels.
  t->menu_.reset(gtk_menu_new());
  t->menu_root_.reset(dbusmenu_menuitem_new());
  if (!t->menu_ || !t->menu_root_) return fail("could not create the tray menu");
  // A new GtkMenu has a floating reference; sinking it makes the reference ours, to be dropped by
  // menu_.
  g_object_ref_sink(t->menu_.get());
  for (const auto& item : options.items) {
    GtkWidget* w = gtk_menu_item_new_with_label(item.text.c_str());
    GObjectPtr<DbusmenuMenuitem> menu_item(dbusmenu_menuitem_new());
    DbusmenuMenuitem* d = menu_item.get();
    if (!w || !d) return fail("could not create the tray menu item \"" + item.id + "\"");
    // The widget owns its own copy of the id, freed with it, so the click handler does not depend
    // on the options.
    g_object_set_data_full(G_OBJECT(w), kItemIdKey, g_strdup(item.id.c_str()), g_free);
    g_signal_connect(w, "activate", G_CALLBACK(on_activate), t.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(t->menu_.get()), w);
    gtk_widget_show(w);
    dbusmenu_menuitem_property_set(d, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
    g_object_set_data_full(G_OBJECT(d), kItemIdKey, g_strdup(item.id.c_str()), g_free);
    g_signal_connect(d, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                     G_CALLBACK(+[](DbusmenuMenuitem* mi, guint, gpointer self) {
                       const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), kItemIdKey));
                       if (id) static_cast<Tray*>(self)->fire(id);
                     }),
                     t.get());
    // The root takes its own reference, so the item outlives menu_item at the end of this pass.
    dbusmenu_menuitem_child_append(t->menu_root_.get(), d);
  }

  // Object paths take letters, digits and "_" only.
  std::string clean = options.id;
  // For the id "main-1" the item sits at /org/ayatana/NotificationItem/main_1 and its menu at
  // /org/ayatana/NotificationItem/main_1/Menu, while the icon file keeps the "-".
  for (char& c : clean)
    if (c == '-') c = '_';
  t->path_ = "/org/ayatana/NotificationItem/" + clean;
  // The path must equal the one the Menu property reports, or panels would look for the menu in
  // the wrong place.
  t->menu_server_.reset(dbusmenu_server_new((t->path_ + "/Menu").c_str()));
  if (!t->menu_server_) return fail("could not create the tray menu server");
  dbusmenu_server_set_root(t->menu_server_.get(), t->menu_root_.get());
  // Last use of the local options: the icon bytes were moved out earlier, and the callbacks read
  // options_ from here on.
  t->options_ = std::move(options);

  // One cancellable covers both the bus request and the later registration calls, so the
  // destructor stops them with a single cancel.
  t->cancel_.reset(g_cancellable_new());
  g_bus_get(
      G_BUS_TYPE_SESSION, t->cancel_.get(),
      [](GObject*, GAsyncResult* res, gpointer self) {
        g_autoptr(GError) err = nullptr;
        GDBusConnection* bus = g_bus_get_finish(res, &err);
        if (cancelled(err)) return;  // the tray is gone
        auto* t = static_cast<Tray*>(self);
        if (!bus) {
          std::fprintf(stderr, "[tray] no session bus, the XEmbed icon stands in: %s\n", err->message);
          t->show_fallback(true);
          return;
        }
        t->on_bus(bus);
      },
      t.get());
  return Result<std::unique_ptr<Tray>>::success(std::move(t));
}

// The item goes on the bus first; only then is it offered to a panel, each time one appears.
void Tray::on_bus(GDBusConnection* bus) {
  // Takes over the reference that g_bus_get_finish returned.
  bus_.reset(bus);
  static const GDBusInterfaceVTable vtable = {
      // Clicks on the icon itself: the panel shows the menu (ItemIsMenu).
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, GDBusMethodInvocation* inv,
         gpointer) { g_dbus_method_invocation_return_value(inv, nullptr); },
      [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError** error,
         gpointer self) -> GVariant* {
        // Answers come from the current fields, so a setter must store its new value before it
        // emits the signal that makes a panel read again.
        auto* t = static_cast<Tray*>(self);
        std::string_view n = name;
        if (n == "Category") return g_variant_new_string("ApplicationStatus");
        if (n == "Id") return g_variant_new_string(t->options_.id.c_str());
        if (n == "Title") return g_variant_new_string(t->options_.tooltip.c_str());
        if (n == "Status") return g_variant_new_string(t->visible_ ? "Active" : "Passive");
        if (n == "WindowId") return g_variant_new_int32(0);
        if (n == "IconName") return g_variant_new_string(t->icon_name_.c_str());
        if (n == "IconThemePath") return g_variant_new_string(t->icon_dir_.c_str());
        if (n == "AttentionIconName") return g_variant_new_string("");
        if (n == "ItemIsMenu") return g_variant_new_boolean(TRUE);
        if (n == "Menu") return g_variant_new_object_path((t->path_ + "/Menu").c_str());
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return nullptr;
      },
      nullptr,
      {}};
  g_autoptr(GError) err = nullptr;
  // Zero means the item is not on the bus; emit and the destructor test for it.
  object_id_ =
      g_dbus_connection_register_object(bus_.get(), path_.c_str(), item_interface(), &vtable, this, nullptr, &err);
  if (!object_id_) {
    std::fprintf(stderr, "[tray] the icon cannot go on the session bus, the XEmbed icon stands in: %s\n", err->message);
    show_fallback(true);
    return;
  }
  // The watch outlives a panel restart: the item is offered again to each new owner, and the
  // fallback icon fills the gap between them.
  watch_id_ = g_bus_watch_name_on_connection(
      bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* owner, gpointer self) {
        // The owner's unique name is passed on, so the call reaches the very process that
        // appeared.
        static_cast<Tray*>(self)->register_with(owner);
      },
      // Also called at once when no panel runs.
      [](GDBusConnection*, const char*, gpointer self) { static_cast<Tray*>(self)->show_fallback(true); }, this,
      nullptr);
}

// Sends the item's object path and returns at once. The XEmbed icon goes away only after the panel
// has accepted, so a refusal or timeout leaves the user with an icon.
void Tray::register_with(const char* watcher) {
  g_dbus_connection_call(
      bus_.get(), watcher, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", path_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(),
      [](GObject* src, GAsyncResult* res, gpointer self) {
        g_autoptr(GError) err = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
        if (reply) {
          static_cast<Tray*>(self)->show_fallback(false);
          return;
        }
        // Taken again when a panel next appears.
        if (!cancelled(err)) {
          std::fprintf(stderr, "[tray] the panel did not take the icon, the XEmbed icon stands in: %s\n", err->message);
          static_cast<Tray*>(self)->show_fallback(true);
        }
      },
      this);
}

Error Tray::emit(const char* signal, const char* status) {
  // Before the item is exported there is nobody to tell, and that is no error: a panel that comes
  // later reads the current properties.
  if (!object_id_) return std::nullopt;
  g_autoptr(GError) err = nullptr;
  // The arguments must fit the XML: NewStatus carries one string, while NewTitle has none and
  // passes a null status.
  if (g_dbus_connection_emit_signal(bus_.get(), nullptr, path_.c_str(), kItemIface, signal,
                                    status ? g_variant_new("(s)", status) : nullptr, &err))
    return std::nullopt;
  return std::string("the tray icon could not tell the panel: ") + (err ? err->message : "unknown error");
}

// Safe to repeat in either direction: a second show keeps the existing icon, as when a refused
// registration is followed by the panel going away, and hiding without an icon does nothing.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GtkStatusIcon is the XEmbed icon; GTK 3 has no other
    void
    Tray::show_fallback(bool show) {
  if (!show) {
    if (fallback_) {
      gtk_status_icon_set_visible(fallback_.get(), FALSE);
      fallback_.reset();
    }
    return;
  }
  if (fallback_) return;
  // Without a written file, icon_name_ is still the installed theme icon's name.
  fallback_.reset(icon_file_.empty() ? gtk_status_icon_new_from_icon_name(icon_name_.c_str())
                                     : gtk_status_icon_new_from_file(icon_file_.c_str()));
  gtk_status_icon_set_title(fallback_.get(), options_.tooltip.c_str());
  gtk_status_icon_set_tooltip_text(fallback_.get(), options_.tooltip.c_str());
  // Either click shows the menu; a left click counts as button 1.
  static constexpr auto popup = +[](GtkStatusIcon* icon, guint button, guint time, gpointer self) {
    gtk_menu_popup(GTK_MENU(static_cast<Tray*>(self)->menu_.get()), nullptr, nullptr, gtk_status_icon_position_menu,
                   icon, button, time);
  };
  g_signal_connect(fallback_.get(), "popup-menu", G_CALLBACK(popup), this);
  g_signal_connect(fallback_.get(), "activate", G_CALLBACK(+[](GtkStatusIcon* icon, gpointer self) {
                     popup(icon, 1, gtk_get_current_event_time(), self);
                   }),
                   this);
  // The icon may be made long after set_visible was called, so it takes the remembered state.
  gtk_status_icon_set_visible(fallback_.get(), visible_);
}

// The order matters: pending calls are cancelled and the watch removed before anything they use
// goes, and the item leaves the bus while bus_ is still held.
Tray::~Tray() {
  if (cancel_) {
    g_cancellable_cancel(cancel_.get());
    cancel_.reset();
  }
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  // The signal needs the object still registered, so it comes before the unregistering. A failure
  // to send it changes nothing here.
  if (object_id_) {
    (void)emit("NewStatus", "Passive");
    g_dbus_connection_unregister_object(bus_.get(), object_id_);
  }
  bus_.reset();
  show_fallback(false);
  menu_server_.reset();
  menu_root_.reset();
  if (menu_) {
    // Destroying the menu takes down its items, whose handlers hold a pointer to this tray.
    gtk_widget_destroy(menu_.get());
    menu_.reset();
  }
  // Removes just the icon file this tray wrote; the folder stays for others.
  if (!icon_file_.empty()) ::unlink(icon_file_.c_str());
}

Error Tray::set_tooltip(const std::string& text) {
  // Stored first, for the Title property and for a fallback icon made later. The fallback is
  // updated even when the signal fails, and that failure is what the caller gets.
  options_.tooltip = text;
  auto error = emit("NewTitle", nullptr);
  if (fallback_) {
    gtk_status_icon_set_title(fallback_.get(), text.c_str());
    gtk_status_icon_set_tooltip_text(fallback_.get(), text.c_str());
  }
  return error;
}

void Tray::set_visible(bool visible) {
  // Kept for the Status property and for a fallback icon not made yet. A failed signal is not
  // reported here, unlike in set_tooltip.
  visible_ = visible;
  emit("NewStatus", visible ? "Active" : "Passive");
  if (fallback_) gtk_status_icon_set_visible(fallback_.get(), visible);
}
G_GNUC_END_IGNORE_DEPRECATIONS

void Tray::on_activate(GtkWidget* item, void* self) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (id) static_cast<Tray*>(self)->fire(id);
}

// Both menus end here, with an id that is stored on the clicked item and would be freed along with
// the tray.
void Tray::fire(const std::string& id) {
  if (!options_.on_item) return;
  // The handler may drop the tray (quit); keep the id and the callback alive.
  std::string copy = id;
  auto cb = options_.on_item;
  // Must stay the last statement: the tray may no longer exist when the handler returns.
  cb(copy);
}

}  // namespace kova::platform
