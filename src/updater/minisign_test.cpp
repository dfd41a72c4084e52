/*
 * Runs minisign parsing and verification from end to end with keys and signatures made by the test
 * signer. A helper joins the steps into one call and marks which step failed, and a table of cases
 * pairs each input with success or with the start of the expected error.
 */
#include "src/updater/minisign.h"

#include <gtest/gtest.h>

#include "src/updater/testing/minisign_signer.h"

namespace kova::updater {
namespace {

using testing::base64;
using testing::generate_signing_key;
using testing::public_key_file;
using testing::sign_minisign;

// Returns none when the message verifies. Errors from the parsers and create get a prefix, while
// those from finish come back bare, so the table can tell the stages apart. The small default
// chunk makes update run several times: 10 bytes arrive as 7 and 3.
Error verify(const std::string& key_text, const std::string& sig_text, const std::string& msg, std::size_t chunk = 7) {
  auto key = parse_minisign_public_key(key_text);
  if (!key) return "key: " + key.error;
  auto sig = parse_minisign_signature(sig_text);
  if (!sig) return "sig: " + sig.error;
  auto v = MinisignVerifier::create(*key.value, *sig.value);
  if (!v) return "create: " + v.error;
  auto* data = reinterpret_cast<const unsigned char*>(msg.data());
  for (std::size_t i = 0; i < msg.size(); i += chunk) (*v.value)->update(data + i, std::min(chunk, msg.size() - i));
  return (*v.value)->finish(data, msg.size());
}

TEST(MinisignTest, VerificationTable) {
  auto key = generate_signing_key();
  auto other = generate_signing_key();
  const std::string msg = "the new executable\x00\x01\x02 bytes";
  const std::string pub = public_key_file(key);
  const std::string good = sign_minisign(key, msg, true);
  std::string tampered_comment = good;
  // Relies on the signer writing "timestamp:0" in its trusted comment; without it, replace would
  // throw. The replacement is equally long, so the message signature still holds and only the
  // comment check can fail.
  tampered_comment.replace(tampered_comment.find("timestamp:0"), 11, "timestamp:1");
  // A foreign key carrying the first key's id gets past the id comparison in create, so the
  // signature check itself has to refuse it.
  auto same_id = other;
  same_id.key_id = key.key_id;
  struct Case {
    const char* name;
    std::string key, sig, msg;
    std::optional<std::string> result_prefix;  // none: verifies
  };
  // The key-line case drops the comment line and the final newline: with 100 characters and the
  // first newline at index 40, it takes 58 characters from index 41 and stops before index 99.
  const std::vector<Case> cases = {
      {"pre-hashed", pub, good, msg, std::nullopt},
      {"plain form", pub, sign_minisign(key, msg, false), msg, std::nullopt},
      {"key as base64 of the file", base64(pub), base64(good), msg, std::nullopt},
      {"key line only", pub.substr(pub.find('\n') + 1, pub.size() - pub.find('\n') - 2), good, msg, std::nullopt},
      {"changed byte", pub, good, msg + "x", "signature verification failed"},
      {"plain form, changed byte", pub, sign_minisign(key, msg, false), "x" + msg, "signature verification failed"},
      {"other key id", pub, sign_minisign(other, msg), msg, "create: the signature was made with key "},
      {"same id, other key", pub, sign_minisign(same_id, msg), msg, "signature verification failed"},
      {"trusted comment changed", pub, tampered_comment, msg, "trusted comment verification failed"},
      {"garbage signature", pub, "not a signature", msg, "sig: invalid signature"},
      {"garbage key", "bm90IGEga2V5", good, msg, "key: invalid public key"},
      {"all-zero placeholder key",
       base64("untrusted comment: minisign public key: "
              "0000000000000000\nRWQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"),
       good, msg, "create: "},
  };
  for (const auto& c : cases) {
    auto r = verify(c.key, c.sig, c.msg);
    if (!c.result_prefix)
      EXPECT_FALSE(r) << c.name << ": " << r.value_or("");
    else {
      // Must be an ASSERT, since the next line dereferences r; it ends the test at the first case
      // that verifies unexpectedly.
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(r->rfind(*c.result_prefix, 0), 0u) << c.name << ": " << *r;
    }
  }
}

}  // namespace
}  // namespace kova::updater
