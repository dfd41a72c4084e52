/*
 * Puts text on the desktop clipboard and reads URI lists from it, fetching the clipboard anew on
 * each call; when there is none, writing reports an error and reading gives nullopt.
 */
#include "src/platform/linux/gtk_clipboard.h"

#include <gtk/gtk.h>

namespace kova::platform {

Error GtkTextClipboard::set_text(const std::string& text) {
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!cb) return std::string("clipboard: not available");
  gtk_clipboard_set_text(cb, text.data(), static_cast<gint>(text.size()));
  // Clipboard managers keep it after we exit.
  gtk_clipboard_set_can_store(cb, nullptr, 0);
  return std::nullopt;
}

std::optional<std::vector<std::string>> read_clipboard_uris() {
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  std::optional<std::vector<std::string>> uris;
  if (gchar** list = cb ? gtk_clipboard_wait_for_uris(cb) : nullptr) {
    // An empty list still gives an engaged, empty vector, unlike no list.
    uris.emplace();
    for (gchar** u = list; *u; ++u) uris->push_back(*u);
    g_strfreev(list);
  }
  return uris;
}

}  // namespace kova::platform
