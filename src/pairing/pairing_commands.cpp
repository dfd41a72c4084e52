#include "src/pairing/pairing_commands.h"

#include "src/pairing/master_secret.h"

namespace kova {

PairingResult read_desktop_master_secret_command(const KovaDirFn& kova_dir) {
  auto secret = read_desktop_master_secret(kova_dir);
  if (!secret.ok()) return PairingResult::failure(secret.error);
  if (!*secret.value) return PairingResult::success(nullptr);
  return PairingResult::success(**secret.value);
}

PairingResult write_desktop_master_secret_command(std::string_view hex, const KovaDirFn& kova_dir) {
  if (auto err = write_desktop_master_secret(hex, kova_dir)) return PairingResult::failure(*err);
  return PairingResult::success(nullptr);
}

PairingResult read_paired_sidecars_command(const KovaDirFn& kova_dir) {
  auto file = load_paired_sidecars(kova_dir);
  if (!file.ok()) return PairingResult::failure(file.error);
  return PairingResult::success(paired_sidecars_to_json(*file.value));
}

PairingResult write_paired_sidecars_command(const PairedSidecarsFile& data, const KovaDirFn& kova_dir) {
  if (auto err = save_paired_sidecars(data, kova_dir)) return PairingResult::failure(*err);
  return PairingResult::success(nullptr);
}

}  // namespace kova
