// Test equipment: minisign key pairs and signatures made at test time (never committed).
#pragma once

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

namespace kova::testing {

struct SigningKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
};

SigningKey generate_signing_key();
// The public key file's text ("untrusted comment: ...\n<base64>\n").
std::string public_key_file(const SigningKey& key);
std::string base64(std::string_view bytes);
// A signature file's text; `prehashed` gives the "ED" form.
std::string sign_minisign(const SigningKey& key, std::string_view message, bool prehashed = true,
                          const std::string& trusted_comment = "timestamp:0\tfile:kovabox");
// Secret key storage for the test tools: hex of id, public and secret key on one line.
std::string encode_signing_key(const SigningKey& key);
bool decode_signing_key(std::string_view text, SigningKey* key);

}  // namespace kova::testing
