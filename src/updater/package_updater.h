// Checks, downloads and installs update packages. The package of this platform is the signed
// application executable; installing writes it beside the running file and renames it over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/lib/result.h"
#include "src/updater/update_records.h"

namespace kova::updater {

using PackageBytes = std::shared_ptr<const std::vector<unsigned char>>;

class PackageUpdater {
 public:
  virtual ~PackageUpdater() = default;
  // The newer update; none: nothing newer.
  using CheckResult = Result<std::optional<UpdateHandle>>;
  // Reads the channel's manifest; failures carry their step ("bad url: ", "update check: " ...).
  virtual CheckResult check(const std::string& channel) = 0;

  using OnChunk = std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> content_length)>;
  using DownloadResult = Result<PackageBytes>;
  // Fetches the package and returns it only once its signature verified.
  virtual DownloadResult download(const UpdateHandle& update, const OnChunk& on_chunk) = 0;
  // Replaces the executable with the verified bytes.
  virtual Error install(const UpdateHandle& update, const std::vector<unsigned char>& bytes) = 0;
};

inline constexpr std::chrono::seconds kManifestTimeLimit{10};
inline constexpr std::chrono::seconds kPackageStallLimit{30};
inline constexpr std::size_t kMaxManifestBytes = 1u << 20;

class HttpsPackageUpdater : public PackageUpdater {
 public:
  // `target` empty: the running executable.
  HttpsPackageUpdater(std::string current_version, std::filesystem::path target = {},
                      std::chrono::seconds stall_limit = kPackageStallLimit);
  CheckResult check(const std::string& channel) override;
  DownloadResult download(const UpdateHandle& update, const OnChunk& on_chunk) override;
  Error install(const UpdateHandle& update, const std::vector<unsigned char>& bytes) override;
  // The file an install writes; none when the running executable's path is unknown.
  std::optional<std::filesystem::path> install_target() const;

 private:
  std::string current_version_;
  std::filesystem::path target_;
  std::chrono::seconds stall_limit_;
};

// The running executable's path (a replaced file's " (deleted)" mark removed); none when unknown.
std::optional<std::filesystem::path> running_executable_path();

// Where an install keeps the executable it replaces: a hidden name beside it.
std::filesystem::path previous_executable_path(const std::filesystem::path& target);
// Keeps `target` under its previous-executable name (a hard link, else a copy), replacing an older one.
Error keep_previous_executable(const std::filesystem::path& target);
// Renames a kept previous executable back over `target`; nothing kept is no error.
Error restore_previous_executable(const std::filesystem::path& target);
// Drops a kept previous executable, once the new one has started.
void remove_previous_executable(const std::filesystem::path& target);

// Writes `bytes` beside `target` under a temporary name (0600 while written), gives it the
// target's mode, syncs it, renames it over the target and syncs the folder.
Error replace_file_atomically(const std::filesystem::path& target, const std::vector<unsigned char>& bytes);

}  // namespace kova::updater
