/*
 * Resolves, reads, checks and stores one 64-digit hexadecimal secret in the Kova folder. Reading
 * and writing pass through the same normalisation, so what a read returns and what a write puts on
 * disk have one form, whatever outer spacing or letter case came in. The path is settled before
 * the file or the argument is looked at, so a missing home folder is reported ahead of a bad
 * value. A file that does not exist is a success without a value, while unreadable or malformed
 * content is a failure.
 */
#include "src/pairing/master_secret.h"

#include <cstdint>
#include <vector>

#include "src/lib/safe_file.h"

namespace kova::pairing {

namespace {

bool is_unicode_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence at `i` and its code point; a byte that does
// not start a valid sequence counts as one non-space character.
std::size_t decode_at(std::string_view s, std::size_t i, std::uint32_t& cp) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  // The leading bits give the length: 0xE3 >> 4 is 0xE, so three bytes. A lone continuation byte
  // such as 0x85 fits no pattern and gets 0, so it is not mistaken for the space U+0085.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    cp = 0xFFFD;
    return 1;
  }
  // Keeps the payload bits of the first byte: for 0xE3, n is 3 and the mask 0x0F, leaving 3; two
  // 0x80 bytes then shift it up to 0x3000.
  cp = n == 1 ? b : b & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) {
    unsigned char c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      cp = 0xFFFD;
      return 1;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  return n;
}

// Decodes from the front, because the last byte of a character does not tell whether the whole is
// white space.
std::string_view trim_white_space(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> chars;  // offset, length
  std::vector<bool> space;
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp;
    std::size_t n = decode_at(s, i, cp);
    chars.emplace_back(i, n);
    space.push_back(is_unicode_white_space(cp));
    i += n;
  }
  std::size_t first = 0, last = chars.size();
  while (first < last && space[first]) ++first;
  while (last > first && space[last - 1]) --last;
  if (first == last) return {};
  std::size_t begin = chars[first].first;
  std::size_t end = chars[last - 1].first + chars[last - 1].second;
  return s.substr(begin, end - begin);
}

}  // namespace

std::optional<std::filesystem::path> desktop_master_secret_path(const KovaDirFn& kova_dir) {
  auto dir = resolve_kova_dir(kova_dir);
  if (!dir) return std::nullopt;
  return *dir / kMasterSecretFileName;
}

Result<std::string> normalize_master_secret(std::string_view text) {
  std::string out(trim_white_space(text));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Counts bytes and runs before the digit check, so "xyz" is reported as a wrong length.
  if (out.size() != 64) return Result<std::string>::failure(kSecretLengthError);
  for (char c : out)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return Result<std::string>::failure(kSecretHexError);
  return Result<std::string>::success(std::move(out));
}

Result<std::optional<std::string>> read_desktop_master_secret(const KovaDirFn& kova_dir) {
  using R = Result<std::optional<std::string>>;
  auto path = desktop_master_secret_path(kova_dir);
  if (!path) return R::failure(kNoHomeDir);
  auto text = read_regular_file(*path);
  if (!text) {
    if (text.error.is_not_found()) return R::success(std::nullopt);
    return R::failure("failed to read " + display_path(*path) + ": " + text.error.message);
  }
  auto secret = normalize_master_secret(*text.value);
  // The bare message, without the path that a failed read carries.
  if (!secret.ok()) return R::failure(secret.error);
  return R::success(std::move(*secret.value));
}

Error write_desktop_master_secret(std::string_view hex, const KovaDirFn& kova_dir) {
  auto path = desktop_master_secret_path(kova_dir);
  if (!path) return std::string(kNoHomeDir);
  auto secret = normalize_master_secret(hex);
  if (!secret.ok()) return secret.error;
  WriteOptions options;
  options.mode = 0600;
  if (auto err = write_file_atomic(*path, *secret.value, options))
    return "failed to write " + display_path(*path) + ": " + err->message;
  return std::nullopt;
}

}  // namespace kova::pairing
