// The desktop master secret in ~/.kova/desktop-master-secret: 64 lower-case
// hexadecimal digits, stored but never created or used here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/lib/result.h"
#include "src/lib/safe_file.h"

namespace kova::pairing {

inline constexpr const char* kMasterSecretFileName = "desktop-master-secret";
inline constexpr const char* kSecretLengthError = "desktop master secret must be 64 hex characters";
inline constexpr const char* kSecretHexError = "desktop master secret must be hex encoded";

std::optional<std::filesystem::path> desktop_master_secret_path(const KovaDirFn& kova_dir = {});

// Trims Unicode white space at both ends, lower-cases ASCII letters, then
// requires 64 bytes of hexadecimal digits.
Result<std::string> normalize_master_secret(std::string_view text);

// The canonical secret, or none when there is no file.
Result<std::optional<std::string>> read_desktop_master_secret(const KovaDirFn& kova_dir = {});

// Stores the canonical form of `hex` (0600); an error text on failure.
Error write_desktop_master_secret(std::string_view hex, const KovaDirFn& kova_dir = {});

}  // namespace kova::pairing
