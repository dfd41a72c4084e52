#pragma once
// The system clipboard through GTK (main thread only). The text stays offered while the app runs.
#include <optional>
#include <string>
#include <vector>

#include "src/lib/result.h"
#include "src/voice/text_injection.h"

namespace kova::platform {

class GtkTextClipboard : public voice::Clipboard {
 public:
  Error set_text(const std::string& text) override;
};

// The URIs the clipboard holds as a URI list; none when it holds none.
std::optional<std::vector<std::string>> read_clipboard_uris();

}  // namespace kova::platform
