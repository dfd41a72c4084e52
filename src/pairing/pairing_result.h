// Where the pairing store's files live.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "src/lib/json_util.h"
#include "src/lib/result.h"

namespace kova {

// Where ~/.kova is; computed afresh on every call. Empty function: the real
// one (kova_home_dir). Tests pass their own.
using KovaDirFn = std::function<std::optional<std::filesystem::path>()>;

std::optional<std::filesystem::path> resolve_kova_dir(const KovaDirFn& kova_dir);

}  // namespace kova
