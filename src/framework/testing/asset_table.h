/*
 * Compresses the given files and lays them out as the hash table that UiAssetTable points to.
 * make_table fills the owning vectors first, then the entries that point into them, and last looks
 * for a seed that gives each path a slot of its own. The result has to outlive every use of its
 * `table`.
 */
#pragma once
// Builds an asset table in memory for tests, the same way the build tool does.
#include <brotli/encode.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "src/framework/assets.h"

namespace kova::fw::testing {

// `entries` and `table` hold raw pointers into the other vectors, so those must not change once
// the table is built, and a copy would still point into the original.
struct OwnedTable {
  std::vector<std::string> paths;
  std::vector<std::string> blobs;
  std::vector<UiAssetEntry> entries;
  std::vector<std::int32_t> slots;
  std::vector<ScriptHash> hashes;
  UiAssetTable table{};
};

inline std::string brotli(const std::string& s) {
  // `n` goes in as the room available and comes back as the compressed length, to which the string
  // is then cut.
  std::size_t n = BrotliEncoderMaxCompressedSize(s.size()) + 16;
  std::string out(n, '\0');
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, s.size(), reinterpret_cast<const uint8_t*>(s.data()), &n,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

// `raw` entries are stored as given (not compressed), to model broken streams.
inline std::unique_ptr<OwnedTable> make_table(const std::vector<std::pair<std::string, std::string>>& files,
                                              const std::vector<std::string>& raw = {}) {
  auto t = std::make_unique<OwnedTable>();
  for (const auto& [path, body] : files) {
    t->paths.push_back(path);
    bool is_raw = std::find(raw.begin(), raw.end(), path) != raw.end();
    t->blobs.push_back(is_raw ? body : brotli(body));
  }
  // A second loop, because `blobs` must be complete before pointers into it are taken: growing the
  // vector moves its strings, and short ones hold their bytes inside themselves.
  for (std::size_t i = 0; i < files.size(); ++i) {
    bool is_raw = std::find(raw.begin(), raw.end(), t->paths[i]) != raw.end();
    t->entries.push_back({t->paths[i], reinterpret_cast<const unsigned char*>(t->blobs[i].data()), t->blobs[i].size(),
                          is_raw ? 0 : files[i].second.size()});
  }
  // The smallest power of two that is at least twice the file count: 3 files give 8 slots. A power
  // of two lets the mask below stand for a modulo.
  std::size_t slots = 1;
  while (slots < files.size() * 2) slots <<= 1;
  // Tries seeds from 1 until no two paths share a slot. Paths must be distinct, as equal ones
  // collide under every seed and the search would not end.
  for (std::uint64_t seed = 1;; ++seed) {
    std::vector<std::int32_t> table(slots, -1);
    bool ok = true;
    for (std::size_t i = 0; i < files.size() && ok; ++i) {
      auto s = static_map_hash(seed, t->paths[i]) & (slots - 1);
      if (table[s] != -1)
        ok = false;
      else
        table[s] = static_cast<std::int32_t>(i);
    }
    if (ok) {
      t->slots = table;
      t->table.files = {t->entries.data(), t->entries.size(), t->slots.data(), slots, seed};
      break;
    }
  }
  t->table.all_page_hashes = t->hashes.data();
  t->table.per_page_hashes = {nullptr, 0, nullptr, 0, 0};
  return t;
}

}  // namespace kova::fw::testing
