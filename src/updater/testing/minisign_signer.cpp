/*
 * Makes minisign keys and signatures with libsodium so tests can produce signed data on the spot.
 * A generated key feeds both the public key text and the signatures, which therefore share one key
 * id. The hex encoding lets a key be written out and read back later.
 */
#include "src/updater/testing/minisign_signer.h"

#include <cstring>
#include <vector>

namespace kova::testing {

namespace {

std::string hex(const unsigned char* p, std::size_t n) {
  // sodium_bin2hex also writes a terminating NUL; the extra byte holds it and pop_back drops it.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.pop_back();
  return out;
}

}  // namespace

std::string base64(std::string_view bytes) {
  // The encoded length already counts the terminating NUL, removed below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

SigningKey generate_signing_key() {
  // sodium_init returns 1 when already initialised, so only a negative result is a failure.
  if (sodium_init() < 0) std::abort();
  SigningKey k;
  randombytes_buf(k.key_id.data(), k.key_id.size());
  crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
  return k;
}

std::string public_key_file(const SigningKey& key) {
  // Layout: 2 algorithm bytes, 8 of key id, 32 of public key, 42 in total, giving 56 base64
  // characters.
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  raw.append(reinterpret_cast<const char*>(key.public_key.data()), key.public_key.size());
  return "untrusted comment: minisign public key (test)\n" + base64(raw) + "\n";
}

std::string sign_minisign(const SigningKey& key, std::string_view message, bool prehashed,
                          const std::string& trusted_comment) {
  if (sodium_init() < 0) std::abort();
  unsigned char sig[crypto_sign_BYTES];
  // The prehashed form signs the 64-byte unkeyed BLAKE2b digest of the message; the other signs
  // the message itself.
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    crypto_sign_detached(sig, nullptr, digest, sizeof digest, key.secret_key.data());
  } else {
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         key.secret_key.data());
  }
  // The tag must match the form signed above: "ED" for prehashed, "Ed" for direct. With the key id
  // and signature the line holds 2 + 8 + 64 = 74 bytes.
  std::string line = prehashed ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  line.append(reinterpret_cast<const char*>(sig), sizeof sig);
  // The second signature covers the raw first signature followed by the trusted comment, without
  // tag or key id, so altering the comment invalidates it.
  std::string global_msg(reinterpret_cast<const char*>(sig), sizeof sig);
  global_msg += trusted_comment;
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(),
                       key.secret_key.data());
  return "untrusted comment: signature from minisign secret key (test)\n" + base64(line) +
         "\ntrusted comment: " + trusted_comment + "\n" +
         base64(std::string_view(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
}

std::string encode_signing_key(const SigningKey& key) {
  return hex(key.key_id.data(), key.key_id.size()) + " " + hex(key.public_key.data(), key.public_key.size()) + " " +
         hex(key.secret_key.data(), key.secret_key.size()) + "\n";
}

bool decode_signing_key(std::string_view text, SigningKey* key) {
  // Reads one field and moves text past it. sodium_hex2bin stops at the first non-hex character
  // and reports it in end; a field of any length but n fails. The calls below must keep the order
  // encode_signing_key writes, and key is complete only when all three succeed.
  auto part = [&](unsigned char* out, std::size_t n) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_hex2bin(out, n, text.data(), text.size(), nullptr, &len, &end) != 0 || len != n) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
  };
  return part(key->key_id.data(), 8) && part(key->public_key.data(), key->public_key.size()) &&
         part(key->secret_key.data(), key->secret_key.size());
}

}  // namespace kova::testing
