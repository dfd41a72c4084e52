// The list of paired remote backends in ~/.kova/desktop-paired-sidecars.json:
// records, the reader (same rules for the file and the command argument) and
// the two writers (indented file form, compact result form).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/lib/json_util.h"
#include "src/lib/result.h"
#include "src/lib/safe_file.h"

namespace kova::pairing {

inline constexpr const char* kPairedSidecarsFileName = "desktop-paired-sidecars.json";

enum class PairedSidecarRouteType { Relay, Tailscale, Tunnel };

const char* route_type_name(PairedSidecarRouteType type);

struct PairedSidecar {
  std::string id;
  std::string name;
  PairedSidecarRouteType route_type = PairedSidecarRouteType::Relay;
  std::string endpoint;
  std::optional<std::string> relay_url;
  std::string sidecar_device_id;
  std::string sidecar_content_pub_key;
  std::optional<std::string> session_key_established_at;
  std::string paired_at;

  bool operator==(const PairedSidecar&) const = default;
};

struct PairedSidecarsFile {
  std::optional<std::string> active_id;
  std::vector<PairedSidecar> sidecars;

  bool operator==(const PairedSidecarsFile&) const = default;
};

// Reads JSON text. A complaint ends with " at line {line} column {column}".
Result<PairedSidecarsFile> parse_paired_sidecars_text(std::string_view text);

// Reads an already parsed value (a command argument). Complaints carry no
// position.
Result<PairedSidecarsFile> paired_sidecars_from_json(const nlohmann::json& value);
Result<PairedSidecarsFile> paired_sidecars_from_json(const nlohmann::ordered_json& value);

nlohmann::ordered_json paired_sidecars_to_json(const PairedSidecarsFile& file);
// Indented by two spaces, no line break at the end.
std::string paired_sidecars_file_form(const PairedSidecarsFile& file);
// No white space between tokens.
std::string paired_sidecars_result_form(const PairedSidecarsFile& file);

std::optional<std::filesystem::path> paired_sidecars_path(const KovaDirFn& kova_dir = {});

// The stored list; the empty store when there is no file.
Result<PairedSidecarsFile> load_paired_sidecars(const KovaDirFn& kova_dir = {});

// Replaces the file (0600). A file that does not parse is kept first as
// "desktop-paired-sidecars.json.bak-<unix ms>" (0600).
Error save_paired_sidecars(const PairedSidecarsFile& file, const KovaDirFn& kova_dir = {});

}  // namespace kova::pairing
