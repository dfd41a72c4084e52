#pragma once
// The embedded asset table: exact-match static maps over Brotli streams, and the rules by
// which the application protocol answers a request from it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kova::fw {

struct UiAssetEntry {
  std::string_view path;  // "/index.html", "/assets/App-xxxx.js"
  const unsigned char* compressed;
  std::size_t compressed_len;
  std::size_t decoded_len = 0;  // 0: not recorded, decode by blocks
};

struct ScriptHash {
  std::string_view directive;  // "script-src"
  std::string_view text;       // 'sha256-<base64>'
};

struct PageHashList {
  std::string_view path;
  const ScriptHash* hashes;
  std::size_t count;
};

std::uint64_t static_map_hash(std::uint64_t seed, std::string_view key);

// A perfect-hash map generated at build time: the key selects one slot, and the entry there
// answers only when its key equals the lookup key byte for byte.
template <typename Entry>
struct StaticMap {
  const Entry* entries;
  std::size_t count;
  const std::int32_t* slots;  // entry index per slot, -1 when empty
  std::size_t slot_count;     // a power of two (0 for an empty map)
  std::uint64_t seed;

  const Entry* find(std::string_view key) const {
    if (slot_count == 0) return nullptr;
    std::int32_t idx = slots[static_map_hash(seed, key) & (slot_count - 1)];
    if (idx < 0) return nullptr;
    const Entry& e = entries[idx];
    return e.path == key ? &e : nullptr;
  }
};

struct UiAssetTable {
  StaticMap<UiAssetEntry> files;
  const ScriptHash* all_page_hashes;
  std::size_t all_page_hash_count;
  StaticMap<PageHashList> per_page_hashes;
};

class AssetProvider {
 public:
  explicit AssetProvider(const UiAssetTable& table) : table_(table) {}
  // Decompressed bytes of `key`, or nothing when absent or the stream does not decode.
  std::optional<std::string> get(std::string_view key) const;
  std::vector<std::pair<std::string, std::string>> iterate() const;
  std::vector<ScriptHash> page_hashes(std::string_view page_key) const;
  const UiAssetTable& table() const { return table_; }

 private:
  UiAssetTable table_;
};

// One Brotli stream; nullopt when it does not decode. With the decoded size known it is decoded in
// one call into a buffer of that size, otherwise through 4 KiB blocks.
std::optional<std::string> brotli_decode(const unsigned char* data, std::size_t len, std::size_t decoded_len = 0);

struct AssetResponse {
  int status = 200;
  std::string media_type;
  std::string body;
  std::string error;  // set for status 500
};

// Serves the path of a request URL (query and fragment already removed or not; both ignored).
AssetResponse serve_asset(const AssetProvider& provider, std::string_view url_path);

// Helpers of serve_asset, exposed for tests.
std::string normalize_asset_key(std::string_view candidate);
std::string media_type_for(std::string_view requested_path, std::string_view bytes);
std::string percent_decode(std::string_view s);
std::string sanitize_utf8(std::string_view s);

// 'sha256-<base64>' over the bytes with CR LF and lone CR turned into LF.
std::string script_hash_text(std::string_view bytes);

}  // namespace kova::fw
