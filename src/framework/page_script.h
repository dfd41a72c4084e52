#pragma once
// The page bridge: the script that defines `window.__KOVABOX__` in our own top-level documents
// (pending calls, listen/unlisten, and the __settle/__event entry points the scripts of
// page_message.h call), and the per-launch key its messages carry.
#include <string>
#include <string_view>

namespace kova::fw {

// 48 random hex digits; a page must know them for its messages to be answered.
std::string new_ipc_key();

// `post` is the platform's part: a JS expression, evaluated once at document start, giving a
// function that posts one message text to the shell, or a falsy value where there is no channel
// (the page then gets no global).
std::string page_global_script(std::string_view post, const std::string& key, const std::string& label,
                               bool crash_reports);

}  // namespace kova::fw
