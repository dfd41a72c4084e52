/*
 * Parses minisign key and signature texts and verifies a message against them with libsodium. Both
 * parsers accept a whole file or its base64 form, split it into lines and copy the binary fields
 * out by fixed offsets. A verifier is then created from the pair, fed the message in order through
 * update, and asked once for the verdict by finish, which checks the message signature and then
 * the signed comment.
 */
#include "src/updater/minisign.h"

#include <cstring>
#include <vector>

namespace kova::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool init_sodium() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Decodes standard base64, skipping line ends. Because end is passed, libsodium reports where it
// stopped instead of failing on a foreign character, so the whole text counts as valid only if end
// reached its last position. The output starts at the text's size, which is more than the decoded
// bytes need, and is cut to len.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
  std::vector<unsigned char> out(text.size());
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// The lines are views into text, which must outlive them. A final newline adds no empty line:
// "a\nb\n" gives two entries, while "a\n\nb" gives three.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The file text: as given when it starts with the untrusted comment, else decoded from base64.
std::optional<std::string> file_text(std::string_view text) {
  if (text.substr(0, kUntrusted.size()) == kUntrusted) return std::string(text);
  auto decoded = base64_decode(text);
  if (!decoded) return std::nullopt;
  std::string s(decoded->begin(), decoded->end());
  // A bare key line is valid base64 too, so the decoded text must show the prefix itself. The none
  // returned here lets the public key parser fall back to reading its input as a key line.
  if (s.substr(0, kUntrusted.size()) != kUntrusted) return std::nullopt;
  return s;
}

}  // namespace

std::string key_id_hex(const std::array<unsigned char, 8>& id) {
  // Minisign prints the id as a little-endian number.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Runs from the last byte to the first: an id whose first byte is 0x01 and whose others are 0
  // prints as 0000000000000001.
  for (int i = 7; i >= 0; --i) {
    out += digits[id[static_cast<std::size_t>(i)] >> 4];
    out += digits[id[static_cast<std::size_t>(i)] & 15];
  }
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  using R = Result<MinisignPublicKey>;
  init_sodium();
  std::string key_line(text);
  if (auto file = file_text(text)) {
    auto lines = lines_of(*file);
    if (lines.size() < 2) return R::failure("invalid public key: no key line");
    // Copied because the views in lines point into file, which is gone after this block.
    key_line = std::string(lines[1]);
  }
  auto bytes = base64_decode(key_line);
  // The layout is 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all; hence the offsets 2
  // and 10 below.
  if (!bytes || bytes->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return R::failure("invalid public key: not an Ed25519 minisign key");
  MinisignPublicKey k;
  std::memcpy(k.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(k.key.data(), bytes->data() + 10, k.key.size());
  return k;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  using R = Result<MinisignSignature>;
  init_sodium();
  auto file = file_text(text);
  if (!file) return R::failure("invalid signature: not a minisign signature");
  auto lines = lines_of(*file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the signature
  // over that comment. Further lines are ignored.
  if (lines.size() < 4 || lines[2].substr(0, kTrusted.size()) != kTrusted)
    return R::failure("invalid signature: expected four lines with a trusted comment");
  auto sig = base64_decode(lines[1]);
  // The signature line has the key's layout with 64 signature bytes, 74 in all. The second letter
  // picks the form: 'd' signs the message itself, 'D' its hash.
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES || (*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D'))
    return R::failure("invalid signature: unknown signature line");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return R::failure("invalid signature: bad trusted comment signature");
  MinisignSignature s;
  s.prehashed = (*sig)[1] == 'D';
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, s.signature.size());
  // The prefix is cut off because the global signature covers only the comment's text.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), s.global_signature.size());
  return s;
}

// Comparing ids first gives a clear message for the wrong key before any data is fed. The id is
// only a label; the proof comes from the signature checks in finish.
Result<std::unique_ptr<MinisignVerifier>> MinisignVerifier::create(const MinisignPublicKey& key,
                                                                   const MinisignSignature& sig) {
  init_sodium();
  if (key.key_id != sig.key_id)
    return Result<std::unique_ptr<MinisignVerifier>>::failure("the signature was made with key " +
                                                              key_id_hex(sig.key_id) + ", not with the trusted key " +
                                                              key_id_hex(key.key_id));
  std::unique_ptr<MinisignVerifier> v(new MinisignVerifier());
  v->key_ = key;
  v->sig_ = sig;
  if (sig.prehashed) crypto_generichash_init(&v->hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
  return v;
}

void MinisignVerifier::update(const unsigned char* data, std::size_t size) {
  if (sig_.prehashed) crypto_generichash_update(&hash_, data, size);
}

// Call it once, after the last update, since finalising ends the hash state. In the pre-hashed
// form the 64-byte digest of what update saw is verified and message is ignored; in the plain form
// message must hold all the bytes.
Error MinisignVerifier::finish(const unsigned char* message, std::size_t size) {
  int rc;
  if (sig_.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&hash_, digest, sizeof digest);
    rc = crypto_sign_verify_detached(sig_.signature.data(), digest, sizeof digest, key_.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig_.signature.data(), message, size, key_.key.data());
  }
  if (rc != 0) return std::string("signature verification failed");
  // The global signature is made over the 64 signature bytes followed by the trusted comment,
  // which ties the comment to this signature and stops it from being swapped for another's.
  std::string global(sig_.signature.begin(), sig_.signature.end());
  global += sig_.trusted_comment;
  if (crypto_sign_verify_detached(sig_.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key_.key.data()) != 0)
    return std::string("trusted comment verification failed");
  return std::nullopt;
}

}  // namespace kova::updater
