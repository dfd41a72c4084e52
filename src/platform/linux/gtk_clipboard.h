#pragma once
// The system clipboard through GTK (main thread only). The text stays offered while the app runs.
#include "src/voice/text_injection.h"

namespace kova::platform {

class GtkTextClipboard : public voice::Clipboard {
 public:
  std::optional<std::string> set_text(const std::string& text) override;
};

}  // namespace kova::platform
