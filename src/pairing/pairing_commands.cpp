/*
 * Turns the master-secret and paired-sidecars stores into commands that a page can call. The body
 * functions map a store outcome to a JsonResult: an error text becomes a failure, and a successful
 * write resolves to null. pairing_commands wraps these bodies in lambdas that read the call's
 * arguments, run the body and pass its result to reply.
 */
#include "src/pairing/pairing_commands.h"

#include "src/pairing/master_secret.h"

namespace kova::pairing {

JsonResult read_desktop_master_secret_command(const KovaDirFn& kova_dir) {
  auto secret = read_desktop_master_secret(kova_dir);
  if (!secret.ok()) return JsonResult::failure(secret.error);
  // There are two layers: the outer value is present once ok() holds, and the inner one is empty
  // when no secret is stored. That counts as success with null, not as an error.
  if (!*secret.value) return JsonResult::success(nullptr);
  return JsonResult::success(**secret.value);
}

JsonResult write_desktop_master_secret_command(std::string_view hex, const KovaDirFn& kova_dir) {
  if (auto err = write_desktop_master_secret(hex, kova_dir)) return JsonResult::failure(*err);
  return JsonResult::success(nullptr);
}

JsonResult read_paired_sidecars_command(const KovaDirFn& kova_dir) {
  auto file = load_paired_sidecars(kova_dir);
  if (!file.ok()) return JsonResult::failure(file.error);
  return JsonResult::success(paired_sidecars_to_json(*file.value));
}

JsonResult write_paired_sidecars_command(const PairedSidecarsFile& data, const KovaDirFn& kova_dir) {
  if (auto err = save_paired_sidecars(data, kova_dir)) return JsonResult::failure(*err);
  return JsonResult::success(nullptr);
}

}  // namespace kova::pairing

namespace kova::pairing {

// The lambdas hold their own copies of kova_dir, so the group stays usable after this function
// returns.
fw::CommandGroup pairing_commands(KovaDirFn kova_dir) {
  using fw::Invocation;
  using fw::Reply;
  fw::CommandGroup g;
  g["read_desktop_master_secret"] = {
      [kova_dir](fw::App&, const Invocation&, Reply reply) { reply(read_desktop_master_secret_command(kova_dir)); }};
  g["write_desktop_master_secret"] = {[kova_dir](fw::App&, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(hex, read_string, "hex");
    reply(write_desktop_master_secret_command(hex, kova_dir));
  }};
  g["read_paired_sidecars"] = {
      [kova_dir](fw::App&, const Invocation&, Reply reply) { reply(read_paired_sidecars_command(kova_dir)); }};
  g["write_paired_sidecars"] = {[kova_dir](fw::App&, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(data, read_member, "data");
    auto parsed = paired_sidecars_from_json(data);
    // Replies and returns before the write, so data that does not parse leaves the stored file
    // alone.
    if (!parsed.ok()) return reply(fw::Outcome::failure(fw::invalid_args("data", call.command, parsed.error)));
    reply(write_paired_sidecars_command(*parsed.value, kova_dir));
  }};
  return g;
}

}  // namespace kova::pairing
