// Minisign signatures (Ed25519, the plain "Ed" and the pre-hashed "ED" forms) checked with
// libsodium. The package is fed to the verifier as it arrives, so the pre-hashed form needs no
// second pass over the bytes.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/lib/result.h"

namespace kova::updater {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// A key file's text, its base64 key line, or the base64 of the whole file.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
// A signature file's text or the base64 of the whole file.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

std::string key_id_hex(const std::array<unsigned char, 8>& id);

class MinisignVerifier {
 public:
  // Fails (with the reason) when the signature belongs to another key.
  static Result<std::unique_ptr<MinisignVerifier>> create(const MinisignPublicKey& key, const MinisignSignature& sig);
  void update(const unsigned char* data, std::size_t size);
  // The whole message is needed only for the plain form; the pre-hashed form uses what update saw.
  Error finish(const unsigned char* message, std::size_t size);

 private:
  MinisignVerifier() = default;
  MinisignPublicKey key_;
  MinisignSignature sig_;
  crypto_generichash_state hash_{};
};

}  // namespace kova::updater
