#pragma once
// The private folder for our sockets and runtime files. `name` is the application's folder name.
#include <string>

#include "src/lib/result.h"

namespace kova::platform {

// $XDG_RUNTIME_DIR/<name>, or shared_tmp_runtime_dir(name) without a usable XDG_RUNTIME_DIR.
std::string runtime_dir_path(const std::string& name);
// $TMPDIR/<name>-<uid> ($TMPDIR when it names a folder, else /tmp).
std::string shared_tmp_runtime_dir(const std::string& name);

// The first of runtime_dir_path() and shared_tmp_runtime_dir() that is a real
// folder of this user (a link or another user's folder is left alone). With
// `create`: a missing one is made 0700, one of ours open to others is made
// private, and when both names are unusable a fresh private folder of this
// process is used. Without it only a private folder counts, and the walk
// stops at a missing one. The reason otherwise.
Result<std::string> private_runtime_dir(const std::string& name, bool create);

}  // namespace kova::platform
