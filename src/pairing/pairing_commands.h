// The four pairing-store commands. Each body returns the value to resolve the page's call with, or
// the error text to reject it with; the group reads the arguments (`hex`: string; `data`: read with
// paired_sidecars_from_json, whose complaint goes into the argument error) before calling them.
#pragma once

#include <string_view>

#include "src/framework/commands.h"
#include "src/pairing/paired_sidecars.h"

namespace kova::pairing {

// The 64 lower-case digits, or null when there is no secret.
JsonResult read_desktop_master_secret_command(const KovaDirFn& kova_dir = {});
// null on success.
JsonResult write_desktop_master_secret_command(std::string_view hex, const KovaDirFn& kova_dir = {});
// The PairedSidecarsFile in result form ({"activeId":..,"sidecars":[..]}).
JsonResult read_paired_sidecars_command(const KovaDirFn& kova_dir = {});
// null on success.
JsonResult write_paired_sidecars_command(const PairedSidecarsFile& data, const KovaDirFn& kova_dir = {});

// read_desktop_master_secret, write_desktop_master_secret, read_paired_sidecars, write_paired_sidecars.
fw::CommandGroup pairing_commands(KovaDirFn kova_dir = {});

}  // namespace kova::pairing
