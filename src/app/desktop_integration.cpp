#include "src/app/services.h"

namespace kova {

std::optional<std::string> register_desktop_integration(fw::App&) { return std::nullopt; }

void start_background_update_check(fw::App&) {}

}  // namespace kova
