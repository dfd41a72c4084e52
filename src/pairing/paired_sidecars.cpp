#include "src/pairing/paired_sidecars.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "src/lib/safe_file.h"

namespace kova {

namespace {

std::string unix_millis() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return std::to_string(ms < 0 ? 0 : ms);
}

enum class ExistingFile { Absent, Loadable, Unloadable, Other };

// What stands at the store's path now, read through the safe-file read (no
// link followed, no FIFO waited on). `bytes` holds an unloadable file's
// content when it could be read as text; else the backup links the file.
ExistingFile inspect_existing(const std::filesystem::path& path, std::string& bytes, bool& read_whole) {
  read_whole = false;
  auto text = read_regular_file(path);
  if (!text) {
    if (text.error.is_not_found()) return ExistingFile::Absent;
    // Too large or not UTF-8: load refuses it, so it is kept.
    return text.error.kind == IoErrorKind::InvalidData ? ExistingFile::Unloadable : ExistingFile::Other;
  }
  bytes = std::move(*text.value);
  read_whole = true;
  return parse_paired_sidecars_text(bytes).ok() ? ExistingFile::Loadable : ExistingFile::Unloadable;
}

// Keeps the old file beside the new one; an error text when that fails.
std::optional<std::string> back_up(const std::filesystem::path& path, const std::string& bytes, bool have_bytes) {
  const std::string stamp = unix_millis();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path bak = path;
    bak += ".bak-" + stamp + (attempt ? "-" + std::to_string(attempt) : "");
    struct stat st;
    if (::lstat(bak.c_str(), &st) == 0) continue;
    if (have_bytes) {
      WriteOptions options;
      options.mode = 0600;
      if (auto err = write_file_atomic(bak, bytes, options)) return err->message;
      return std::nullopt;
    }
    // Too large to copy through memory: a second name for the same file.
    if (::link(path.c_str(), bak.c_str()) != 0) return IoError::from_errno(errno).message;
    ::chmod(bak.c_str(), 0600);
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

std::optional<std::string> save_paired_sidecars(const PairedSidecarsFile& file, const KovaDirFn& kova_dir) {
  auto path = paired_sidecars_path(kova_dir);
  if (!path) return std::string(kNoHomeDir);
  const std::string text = paired_sidecars_file_form(file);

  // One bad entry makes the whole list unreadable; keep that file rather
  // than wiping every pairing with the replacement.
  std::string old_bytes;
  bool have_bytes = false;
  if (inspect_existing(*path, old_bytes, have_bytes) == ExistingFile::Unloadable) {
    if (auto err = back_up(*path, old_bytes, have_bytes)) return "failed to write " + display_path(*path) + ": " + *err;
  }

  WriteOptions options;
  options.mode = 0600;
  if (auto err = write_file_atomic(*path, text, options))
    return "failed to write " + display_path(*path) + ": " + err->message;
  return std::nullopt;
}

}  // namespace kova
