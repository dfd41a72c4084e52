#include "src/platform/linux/gtk_clipboard.h"

#include <gtk/gtk.h>

namespace kova::platform {

std::optional<std::string> GtkTextClipboard::set_text(const std::string& text) {
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!cb) return std::string("clipboard: not available");
  gtk_clipboard_set_text(cb, text.data(), static_cast<gint>(text.size()));
  // Clipboard managers keep it after we exit.
  gtk_clipboard_set_can_store(cb, nullptr, 0);
  return std::nullopt;
}

}  // namespace kova::platform
