/*
 * Answers a page's request to read a file that was dropped on its window. The path must be among
 * the drops remembered for the calling window before the file is touched; then the size limit is
 * applied and the bytes go back as Base64, since JSON strings cannot carry raw bytes.
 */
#include "src/framework/dropped_file_commands.h"

#include <sodium.h>

#include "src/framework/dropped_files.h"

namespace kova::fw {

namespace {

std::string base64(const std::string& bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  // The encoded length counts that zero, so it is at least 1: five bytes give 9, cut to 8, and no
  // bytes give 1, cut to 0.
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

}  // namespace

CommandGroup dropped_file_commands() {
  CommandGroup g;
  // Reading a file of some megabytes should not hold up the window.
  g["read_dropped_file"] = {[](App& app, const Invocation& inv, Reply reply) {
                              auto call = inv.call();
                              KOVA_ARG(path, read_string, "path");
                              KOVA_ARG(max_bytes, read_opt_u32, "maxBytes",
                                       static_cast<std::uint32_t>(kMaxDroppedFileRead));
                              if (!app.dropped_files().holds(inv.window_label, path))
                                return reply(Outcome::failure("not a dropped file: " + path));
                              // The page can lower the limit but not raise it.
                              auto r = read_dropped_file(path, std::min<std::uint64_t>(max_bytes, kMaxDroppedFileRead));
                              if (!r) return reply(Outcome::failure(r.error));
                              ordered_json answer{{"size", r.value->size}};
                              // An empty file still gets `data`, as "".
                              if (r.value->bytes) answer["data"] = base64(*r.value->bytes);
                              reply(Outcome::success(std::move(answer)));
                            },
                            true};
  return g;
}

}  // namespace kova::fw
