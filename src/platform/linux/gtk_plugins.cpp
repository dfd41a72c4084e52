/*
 * Builds the plugins through which a page reaches the desktop: default applications, the file
 * manager, a file chooser, system facts and deep links. Each make function fills a table of named
 * commands, and a command answers through the reply it is given. The two commands that open a URL
 * check it against a rule from the application context before launch_default hands it over. The
 * file chooser answers after its command has returned, from the dialog's response signal, so its
 * reply and the pointer to the open dialog outlive the call.
 */
#include "src/platform/linux/gtk_plugins.h"

#include "src/framework/scopes.h"
#include "src/platform/linux/gtk_window.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/utsname.h>

#include <clocale>
#include <memory>

namespace kova::platform {

namespace {

// Success means a handler was launched, not that it managed to show the URI.
fw::Outcome launch_default(const std::string& uri) {
  g_autoptr(GError) err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err))
    return fw::Outcome::failure(err ? err->message : "failed to open");
  return fw::Outcome::success();
}

}  // namespace

fw::Plugin make_opener_plugin(const std::vector<std::string>& outside_links) {
  fw::Plugin p;
  p.name = "opener";
  // A link's URL protocol ("https:") for each way an outside link starts ("https://").
  nlohmann::json protocols = nlohmann::json::array();
  for (const auto& start : outside_links) protocols.push_back(start.substr(0, start.find(':') + 1));
  // Links meant for a new window (target _blank, or a Ctrl/Shift click) open in the system's handler,
  // unless the page handled the click itself.
  p.page_script = R"JS((() => {
  if (window.top !== window) return;
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    const path = typeof e.composedPath === "function" ? e.composedPath() : [];
    const a = path.find((n) => n instanceof HTMLAnchorElement && n.href);
    if (!a || !(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(a.href, location.href); } catch { return; }
    if (!)JS" + protocols.dump() +
                  R"JS(.includes(url.protocol)) return;
    e.preventDefault();
    window.__KOVABOX__.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();)JS";
  // The click script compares protocols only; the scope check here decides what opens, also when
  // the page invokes the command directly.
  p.commands["open_url"] = [](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
    auto url = fw::read_string(inv.call(), "url");
    if (!url.ok()) return reply(fw::Outcome::failure(url.error));
    if (!fw::opener_allows(app.context().opener_allow, *url.value))
      return reply(fw::Outcome::failure("Not allowed to open url " + *url.value));
    reply(launch_default(*url.value));
  };
  // Takes a "paths" array or a single "path" string. Array entries that are not strings are
  // skipped, so an array without strings ends in the same missing-key failure as no argument.
  p.commands["reveal_item_in_dir"] = [](fw::App&, const fw::Invocation& inv, fw::Reply reply) {
    std::vector<std::string> paths;
    const auto& a = inv.args;
    if (a.is_object() && a.contains("paths") && a["paths"].is_array()) {
      for (const auto& v : a["paths"])
        if (v.is_string()) paths.push_back(v.get<std::string>());
    } else if (a.is_object() && a.contains("path") && a["path"].is_string()) {
      paths.push_back(a["path"].get<std::string>());
    }
    if (paths.empty())
      return reply(fw::Outcome::failure(
          fw::invalid_args("paths", inv.command, "command reveal_item_in_dir missing required key paths")));
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (const auto& path : paths) {
      g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
      if (!uri) return reply(fw::Outcome::failure("not an absolute path: " + path));
      g_variant_builder_add(&b, "s", uri);
    }
    g_autoptr(GError) err = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (bus) {
      // Waits for the file manager for at most 3000 ms. Building the "(ass)" argument consumes the
      // builder, so it must not be cleared after this; the empty string fills the last "s".
      g_autoptr(GVariant) r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          "ShowItems", g_variant_new("(ass)", &b, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &err);
      if (r) return reply(fw::Outcome::success());
    } else {
      // Without a bus no call has consumed the builder, so its contents are released here.
      g_variant_builder_clear(&b);
    }
    // No file manager service: open the folder that holds the first item.
    g_autofree gchar* dir = g_path_get_dirname(paths.front().c_str());
    // For "/home/u/a.txt" this opens "/home/u"; the other paths play no part in the fallback.
    g_autofree gchar* uri = g_filename_to_uri(dir, nullptr, nullptr);
    reply(uri ? launch_default(uri) : fw::Outcome::failure("not an absolute path: " + paths.front()));
  };
  return p;
}

// Opens through the same launcher as the opener, but the gate is the context's shell_open_pattern,
// read on each call.
fw::Plugin make_shell_plugin() {
  fw::Plugin p;
  p.name = "shell";
  p.commands["open"] = [](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
    auto path = fw::read_string(inv.call(), "path");
    if (!path.ok()) return reply(fw::Outcome::failure(path.error));
    const std::string& pattern = app.context().shell_open_pattern;
    if (!fw::shell_open_allows(pattern, *path.value))
      return reply(fw::Outcome::failure(
          "Scoped command argument at position 0 was found, but failed regex validation " + pattern));
    reply(launch_default(*path.value));
  };
  return p;
}

fw::Plugin make_dialog_plugin() {
  fw::Plugin p;
  p.name = "dialog";
  p.commands["open"] = [](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
    fw::json opts = inv.args.is_object() ? inv.args.value("options", fw::json::object()) : fw::json::object();
    // value() supplies the default only for an absent key; an explicit null has to be turned into
    // empty options here.
    if (opts.is_null()) opts = fw::json::object();
    if (!opts.is_object())
      return reply(fw::Outcome::failure(
          fw::invalid_args("options", inv.command, invalid_type(json_type_phrase(opts), "struct OpenDialogOptions"))));
    auto call = inv.call();
    auto directory_r = fw::read_opt_bool_in(call, "options", opts, "directory");
    auto multiple_r = fw::read_opt_bool_in(call, "options", opts, "multiple");
    auto title_r = fw::read_opt_string_in(call, "options", opts, "title");
    auto default_path_r = fw::read_opt_string_in(call, "options", opts, "defaultPath");
    // The values below are dereferenced without a check, so all four errors must be ruled out
    // first. The first one found, in this order, is reported.
    for (const std::string* err : {&directory_r.error, &multiple_r.error, &title_r.error, &default_path_r.error})
      if (!err->empty()) return reply(fw::Outcome::failure(*err));
    bool directory = directory_r.value->value_or(false);
    bool multiple = multiple_r.value->value_or(false);
    std::string title = title_r.value->value_or(directory ? "Choose a folder" : "Choose a file");
    // One chooser at a time, over the main window: a page asking again raises the open one.
    static GtkWidget* open_chooser = nullptr;
    if (open_chooser) {
      gtk_window_present(GTK_WINDOW(open_chooser));
      return reply(fw::Outcome::failure("a file chooser is already open"));
    }
    GtkWidget* parent = nullptr;
    // With no main window, or one that is not a LinuxWindow, the parent stays null and the chooser
    // opens on its own, not modal.
    if (auto* main = dynamic_cast<LinuxWindow*>(app.get_window(app.context().main_window.label)))
      parent = main->widget();
    GtkWidget* dlg =
        gtk_file_chooser_dialog_new(title.c_str(), GTK_WINDOW(parent),
                                    directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    open_chooser = dlg;
    // Clears the pointer however the dialog goes, also when it is destroyed with its parent.
    // Otherwise the next request would present a dead widget.
    g_signal_connect(dlg, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { open_chooser = nullptr; }), nullptr);
    if (parent) {
      gtk_window_set_modal(GTK_WINDOW(dlg), TRUE);
      gtk_window_set_destroy_with_parent(GTK_WINDOW(dlg), TRUE);
    }
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dlg), multiple);
    if (*default_path_r.value)
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dlg), (*default_path_r.value)->c_str());
    // The response comes after this function has returned, so the reply is copied to the heap; the
    // signal closure owns the copy and deletes it when it is released.
    auto* held = new fw::Reply(reply);
    // The response handler must convert to a plain C function pointer and cannot capture, so the
    // flag travels on the dialog.
    g_object_set_data_full(G_OBJECT(dlg), "multiple", GINT_TO_POINTER(multiple ? 1 : 0), nullptr);
    g_signal_connect_data(
        dlg, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
          auto* r = static_cast<fw::Reply*>(data);
          bool many = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "multiple")) != 0;
          // Stays null when the user cancels or closes the dialog, which the page receives as a
          // success without a choice.
          fw::ordered_json result = nullptr;
          if (response == GTK_RESPONSE_ACCEPT) {
            // The autoptr frees only the list's links; each name is freed in the loop, after the
            // JSON list has copied it.
            g_autoptr(GSList) files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
            fw::ordered_json list = fw::ordered_json::array();
            for (GSList* f = files; f; f = f->next) {
              g_autofree char* name = static_cast<char*>(f->data);
              list.push_back(name);
            }
            // With "multiple" set, a single chosen file is still an array of one; otherwise the
            // page gets the bare path.
            if (!list.empty()) result = many ? list : list[0];
          }
          (*r)(fw::Outcome::success(result));
          // Runs the destroy handler above, so a later request can open a new chooser.
          gtk_widget_destroy(GTK_WIDGET(d));
        }),
        held, [](gpointer data, GClosure*) { delete static_cast<fw::Reply*>(data); }, GConnectFlags(0));
    gtk_widget_show(dlg);
  };
  return p;
}

fw::Plugin make_os_plugin() {
  fw::Plugin p;
  p.name = "os";
  // The outer lambda borrows p and is used only while this function runs; the command it stores
  // holds its own copy of the value.
  auto constant = [&](const char* name, fw::ordered_json v) {
    p.commands[name] = [v](fw::App&, const fw::Invocation&, fw::Reply r) { r(fw::Outcome::success(v)); };
  };
  // Zeroed so that a failed uname leaves empty strings rather than garbage.
  struct utsname u {};
  uname(&u);
  constant("platform", "linux");
  constant("family", "unix");
  constant("os_type", "linux");
  constant("arch", std::string(u.machine) == "x86_64" ? "x86_64" : u.machine);
  constant("exe_extension", "");
  constant("version", u.release);
  p.commands["locale"] = [](fw::App&, const fw::Invocation&, fw::Reply r) {
    // GLib lists the languages by preference, so the first is the user's choice. It is looked up
    // per call, unlike the constants above.
    const char* const* langs = g_get_language_names();
    std::string l = langs && langs[0] ? langs[0] : "";
    if (l == "C" || l.empty()) return r(fw::Outcome::success(nullptr));
    // "de_DE.UTF-8" has its dot at index 5 and is cut to "de_DE"; the loop then makes it "de-DE".
    auto dot = l.find('.');
    if (dot != std::string::npos) l.resize(dot);
    for (auto& c : l)
      if (c == '_') c = '-';
    r(fw::Outcome::success(l));
  };
  return p;
}

fw::Plugin make_deep_link_plugin() {
  fw::Plugin p;
  p.name = "deep-link";
  p.commands["get_current"] = [](fw::App& app, const fw::Invocation&, fw::Reply r) {
    auto links = app.deep_links();
    // No links are reported as null, not as an empty array.
    if (links.empty()) return r(fw::Outcome::success(nullptr));
    r(fw::Outcome::success(fw::ordered_json(links)));
  };
  return p;
}

}  // namespace kova::platform
