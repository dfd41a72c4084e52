#pragma once
#include <string>

namespace kova::platform {

// The script that defines `window.__KOVABOX__` in our own top-level documents.
std::string page_global_script(const std::string& key, const std::string& label, bool crash_reports);

}  // namespace kova::platform
