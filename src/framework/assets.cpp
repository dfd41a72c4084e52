/*
 * Answers asset requests from an in-memory table of Brotli streams. serve_asset reduces a URL to a
 * plain path, tries it and a few variants as table keys, and takes the first that AssetProvider
 * can both find and decompress, so a stream that fails to decode counts as absent. The media type
 * comes from the requested path and the bytes served, and HTML bodies are made valid UTF-8.
 * Lookups work only if the table's slots were laid out with the same static_map_hash.
 * script_hash_text is independent of that path.
 */
#include "src/framework/assets.h"

#include <brotli/decode.h>
#include <sodium.h>

#include <array>

namespace kova::fw {

std::uint64_t static_map_hash(std::uint64_t seed, std::string_view key) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  // The map picks a slot from the low bits alone, so higher bits are folded into them here.
  h ^= h >> 29;
  return h;
}

namespace {

// Decodes without knowing the output size, taking input in chunks of up to 4096 bytes and draining
// output through a block of that size. The loop is left only by break, so the decoder instance is
// destroyed on every outcome.
std::optional<std::string> brotli_decode_blocks(const unsigned char* data, std::size_t len) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  out.reserve(len);
  std::array<std::uint8_t, 4096> block{};
  std::size_t pos = 0;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = nullptr;
  for (;;) {
    // New input is handed over only when the decoder asks for it. When it wants output room
    // instead, next_in and avail_in keep their place and only the output block starts afresh.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      if (pos >= len) break;  // truncated stream
      avail_in = std::min<std::size_t>(4096, len - pos);
      next_in = data + pos;
      pos += avail_in;
    }
    std::size_t avail_out = block.size();
    std::uint8_t* next_out = block.data();
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // avail_out is the unused rest of the block: with 1000 left, 3096 bytes are appended.
    out.append(reinterpret_cast<const char*>(block.data()), block.size() - avail_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS || r == BROTLI_DECODER_RESULT_ERROR) break;
  }
  BrotliDecoderDestroyInstance(st);
  // Running out of input leaves r at NEEDS_MORE_INPUT, so a truncated stream is refused here like
  // a corrupt one and the partial output is dropped.
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> brotli_decode(const unsigned char* data, std::size_t len, std::size_t decoded_len) {
  if (decoded_len > 0) {
    std::string out(decoded_len, '\0');
    // n goes in as the capacity and comes back as the bytes written. A 300-byte file recorded as
    // 301 decodes with n = 300, so the equality test keeps a string with a padding zero from being
    // returned.
    std::size_t n = out.size();
    if (BrotliDecoderDecompress(len, data, &n, reinterpret_cast<std::uint8_t*>(out.data())) ==
            BROTLI_DECODER_RESULT_SUCCESS &&
        n == decoded_len)
      return out;
    // The recorded size does not fit the stream: decode it the slow way, which settles either way.
  }
  return brotli_decode_blocks(data, len);
}

std::optional<std::string> AssetProvider::get(std::string_view key) const {
  const UiAssetEntry* e = table_.files.find(key);
  if (!e) return std::nullopt;
  return brotli_decode(e->compressed, e->compressed_len, e->decoded_len);
}

std::vector<std::pair<std::string, std::string>> AssetProvider::iterate() const {
  std::vector<std::pair<std::string, std::string>> all;
  for (std::size_t i = 0; i < table_.files.count; ++i) {
    const auto& e = table_.files.entries[i];
    // Results follow table order; an entry that does not decode is left out, so there may be fewer
    // than files.count.
    if (auto bytes = brotli_decode(e.compressed, e.compressed_len, e.decoded_len))
      all.emplace_back(std::string(e.path), std::move(*bytes));
  }
  return all;
}

std::vector<ScriptHash> AssetProvider::page_hashes(std::string_view page_key) const {
  // Hashes meant for all pages come first, then those of this page if it has any. The copies hold
  // string views, so the text behind the table must outlive them.
  std::vector<ScriptHash> out(table_.all_page_hashes, table_.all_page_hashes + table_.all_page_hash_count);
  if (const PageHashList* extra = table_.per_page_hashes.find(page_key))
    out.insert(out.end(), extra->hashes, extra->hashes + extra->count);
  return out;
}

std::string percent_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two hex digits after the percent sign; "%4" at the end or "%zz" is copied as
    // it stands. "%2E" gives 2 * 16 + 14 = 46, a dot. Output is not scanned again, so "%252E"
    // becomes "%2E".
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string normalize_asset_key(std::string_view candidate) {
  std::string key;
  std::size_t start = 0;
  // Runs one step past the end so that the last segment is flushed too. "assets//./a.js" becomes
  // "/assets/a.js"; ".." is kept as an ordinary segment.
  for (std::size_t i = 0; i <= candidate.size(); ++i) {
    if (i == candidate.size() || candidate[i] == '/' || candidate[i] == '\\') {
      std::string_view seg = candidate.substr(start, i - start);
      if (!seg.empty() && seg != ".") {
        key.push_back('/');
        key.append(seg);
      }
      start = i + 1;
    }
  }
  if (key.empty()) key = "/";
  return key;
}

namespace {

// The length test must come first, because substr throws when `at` lies beyond the end.
bool starts_with_bytes(std::string_view b, std::string_view sig, std::size_t at = 0) {
  return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
}

// Content signatures of common binary formats.
const char* sniff_binary(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(b, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts_with_bytes(b, "GIF87a"sv) || starts_with_bytes(b, "GIF89a"sv)) return "image/gif";
  // A RIFF file keeps its size in bytes 4 to 7, so the format name is tested at offset 8.
  if (starts_with_bytes(b, "RIFF"sv) && starts_with_bytes(b, "WEBP"sv, 8)) return "image/webp";
  // The sv literal keeps the embedded zero bytes; as a plain C string the signature would be empty
  // and match everything.
  if (starts_with_bytes(b, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts_with_bytes(b, "wOFF"sv)) return "font/woff";
  if (starts_with_bytes(b, "wOF2"sv)) return "font/woff2";
  if (starts_with_bytes(b, "%PDF-"sv)) return "application/pdf";
  if (starts_with_bytes(b, "\x1a\x45\xdf\xa3"sv)) return "video/webm";
  return nullptr;
}

}  // namespace

std::string media_type_for(std::string_view path, std::string_view bytes) {
  auto ends_with = [&](std::string_view suf) {
    return path.size() >= suf.size() && path.substr(path.size() - suf.size()) == suf;
  };
  if (!ends_with(".svg"))
    if (const char* sniffed = sniff_binary(bytes)) return sniffed;
  std::size_t dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  // A dot before the last slash belongs to a directory: "dir.v2/file" yields "v2/file", which is
  // no extension.
  if (dot == std::string_view::npos || ext.find('/') != std::string_view::npos) return "text/html";
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "csv") return "text/csv";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "json") return "application/json";
  if (ext == "jsonld") return "application/ld+json";
  if (ext == "mp4") return "video/mp4";
  if (ext == "rtf") return "application/rtf";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";
  if (ext == "bin") return "application/octet-stream";
  return "text/html";
}

std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    }
    // len is still 0 for a byte that cannot start a sequence; the second test keeps the loop from
    // reading past the end.
    bool valid = len > 0 && i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        valid = false;
      else
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (valid) {
      // Indexed by sequence length, the smallest code point that needs that many bytes. C0 AF
      // decodes to 0x2F, below 0x80, so it is refused as overlong.
      static const std::uint32_t min_cp[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < min_cp[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) valid = false;
    }
    if (valid) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // skip the lead byte and any continuation bytes that belong to this broken sequence
      ++i;
      // len limits the skip to the continuation bytes the lead byte announced. ED A0 80 thus gives
      // one U+FFFD, while FF FE, with len 0 each time, gives two.
      while (i < n && (p[i] & 0xC0) == 0x80 && len > 1) {
        ++i;
        --len;
      }
    }
  }
  return out;
}

AssetResponse serve_asset(const AssetProvider& provider, std::string_view url_path) {
  // Query and fragment are cut before decoding, so an escaped "%3F" or "%23" stays part of the
  // path.
  std::string_view raw = url_path.substr(0, url_path.find_first_of("?#"));
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  // Order decides: the exact file first, the index page last. "docs" tries /docs, /docs.html,
  // /docs/index.html and then /index.html, so an unknown path gets the index page when there is
  // one.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (const auto& cand : candidates) {
    std::string key = normalize_asset_key(cand);
    std::optional<std::string> bytes = provider.get(key);
    if (!bytes) continue;
    AssetResponse r;
    // Judged by the requested path, not by the candidate that matched, whereas the HTML test below
    // goes by the matched key.
    r.media_type = media_type_for(path, *bytes);
    bool html = key.size() >= 5 && key.compare(key.size() - 5, 5, ".html") == 0;
    r.body = html ? sanitize_utf8(*bytes) : std::move(*bytes);
    return r;
  }
  // Reached only when even the index page is absent or does not decode.
  AssetResponse r;
  r.status = 500;
  r.error = "asset not found: " + path;
  return r;
}

std::string script_hash_text(std::string_view bytes) {
  std::string norm;
  norm.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      norm.push_back('\n');
      // The LF of a CR LF pair is skipped, so the pair yields one LF while CR CR yields two.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      norm.push_back(bytes[i]);
    }
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(norm.data()), norm.size());
  // The length macro counts the terminating zero: 44 characters plus 1 for a 32-byte digest, so
  // b64 can be used as a C string below.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

}  // namespace kova::fw
