#include "src/pairing/paired_sidecars.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "src/lib/safe_file.h"

namespace kova::pairing {

namespace {

std::string unix_millis() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return std::to_string(ms < 0 ? 0 : ms);
}

// Whether what stands at the store's path now is a list the reader takes,
// read through the safe-file read (no link followed, no FIFO waited on).
bool holds_loadable_list(const std::filesystem::path& path, bool& absent) {
  auto text = read_regular_file(path);
  absent = !text && text.error.is_not_found();
  return text && parse_paired_sidecars_text(*text.value).ok();
}

// Moves the old entry aside under a free backup name; an error text when that
// fails. A rename needs no read permission and keeps a link a link.
Error back_up(const std::filesystem::path& path, std::filesystem::path& bak) {
  const std::string stamp = unix_millis();
  for (int attempt = 0; attempt < 100; ++attempt) {
    bak = path;
    bak += ".bak-" + stamp + (attempt ? "-" + std::to_string(attempt) : "");
    int rc = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, bak.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
      // A file system without the no-replace flag.
      struct stat st;
      if (::lstat(bak.c_str(), &st) == 0) continue;
      rc = ::rename(path.c_str(), bak.c_str());
    }
    if (rc != 0) {
      if (errno == EEXIST) continue;
      // gone meanwhile, or its folder is not one: nothing to keep (the write says why)
      if (errno == ENOENT || errno == ENOTDIR) {
        bak.clear();
        return std::nullopt;
      }
      return IoError::from_errno(errno).message;
    }
    struct stat st;
    if (::lstat(bak.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(bak.c_str(), st.st_mode & 0600);
    return std::nullopt;
  }
  return "could not choose a backup name for " + display_path(path);
}

}  // namespace

const char* route_type_name(PairedSidecarRouteType type) {
  switch (type) {
    case PairedSidecarRouteType::Relay: return "relay";
    case PairedSidecarRouteType::Tailscale: return "tailscale";
    case PairedSidecarRouteType::Tunnel: return "tunnel";
  }
  return "relay";
}

nlohmann::ordered_json paired_sidecars_to_json(const PairedSidecarsFile& file) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["activeId"] = file.active_id ? nlohmann::ordered_json(*file.active_id) : nlohmann::ordered_json(nullptr);
  out["sidecars"] = nlohmann::ordered_json::array();
  for (const auto& e : file.sidecars) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = e.id;
    j["name"] = e.name;
    j["routeType"] = route_type_name(e.route_type);
    j["endpoint"] = e.endpoint;
    if (e.relay_url) j["relayUrl"] = *e.relay_url;
    j["sidecarDeviceId"] = e.sidecar_device_id;
    j["sidecarContentPubKey"] = e.sidecar_content_pub_key;
    if (e.session_key_established_at) j["sessionKeyEstablishedAt"] = *e.session_key_established_at;
    j["pairedAt"] = e.paired_at;
    out["sidecars"].push_back(std::move(j));
  }
  return out;
}

std::string paired_sidecars_file_form(const PairedSidecarsFile& file) {
  return paired_sidecars_to_json(file).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string paired_sidecars_result_form(const PairedSidecarsFile& file) {
  return paired_sidecars_to_json(file).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::filesystem::path> paired_sidecars_path(const KovaDirFn& kova_dir) {
  auto dir = resolve_kova_dir(kova_dir);
  if (!dir) return std::nullopt;
  return *dir / kPairedSidecarsFileName;
}

Result<PairedSidecarsFile> load_paired_sidecars(const KovaDirFn& kova_dir) {
  using R = Result<PairedSidecarsFile>;
  auto path = paired_sidecars_path(kova_dir);
  if (!path) return R::failure(kNoHomeDir);
  auto text = read_regular_file(*path);
  if (!text) {
    if (text.error.is_not_found()) return R::success(PairedSidecarsFile{});
    return R::failure("failed to read " + display_path(*path) + ": " + text.error.message);
  }
  auto parsed = parse_paired_sidecars_text(*text.value);
  if (!parsed.ok()) return R::failure("failed to parse " + display_path(*path) + ": " + parsed.error);
  return parsed;
}

Error save_paired_sidecars(const PairedSidecarsFile& file, const KovaDirFn& kova_dir) {
  auto path = paired_sidecars_path(kova_dir);
  if (!path) return std::string(kNoHomeDir);
  const std::string text = paired_sidecars_file_form(file);
  // A list that could not be read back would lose every pairing at the next start.
  if (text.size() > kDefaultReadLimit)
    return "failed to write " + display_path(*path) + ": the list is " + std::to_string(text.size()) +
           " bytes, larger than the " + std::to_string(kDefaultReadLimit) + " bytes that can be read back";

  // Whatever the reader refuses (one bad entry, no read permission, a link)
  // is kept beside the new list rather than wiping every pairing.
  bool absent = false;
  std::filesystem::path bak;
  if (!holds_loadable_list(*path, absent) && !absent) {
    if (auto err = back_up(*path, bak)) return "failed to write " + display_path(*path) + ": " + *err;
  }

  WriteOptions options;
  options.mode = 0600;
  if (auto err = write_file_atomic(*path, text, options)) {
    // Nothing replaced it: the old entry goes back to its name.
    if (!bak.empty()) ::renameat2(AT_FDCWD, bak.c_str(), AT_FDCWD, path->c_str(), RENAME_NOREPLACE);
    return "failed to write " + display_path(*path) + ": " + err->message;
  }
  return std::nullopt;
}

}  // namespace kova::pairing
