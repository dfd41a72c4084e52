// The desktop master secret file: canonical form, reads that tolerate white
// space and upper case, safe writes, and files that are not what they seem.
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "src/lib/safe_file.h"
#include "src/lib/testing/test_support.h"
#include "src/pairing/master_secret.h"
#include "src/pairing/pairing_commands.h"

namespace kova::pairing {
namespace {

using namespace kova::testing;

const std::string kHex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kUpper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

struct NormalizeCase {
  const char* name;
  std::string input;
  std::string expected;  // the canonical value or the error text
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of the
// bytes of the struct.
void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.name; }

class NormalizeSecret : public ::testing::TestWithParam<NormalizeCase> {};

// Value and error are folded into one string, so a single expected field serves both kinds of
// case; an error text can never equal a canonical secret.
TEST_P(NormalizeSecret, GivesTheCanonicalFormOrTheRightError) {
  auto r = normalize_master_secret(GetParam().input);
  EXPECT_EQ(r.ok() ? *r.value : r.error, GetParam().expected);
}

// The length is counted in bytes, which decides the error in the near misses. 62 digits and a
// two-byte character make 64 bytes, so the digit check refuses them; a byte order mark is not
// white space, so it stays and makes 67 bytes. A space inside replaces one digit (31 + 1 + 32 =
// 64) and is not trimmed, so it also reaches the digit check.
INSTANTIATE_TEST_SUITE_P(
    Texts, NormalizeSecret,
    ::testing::Values(
        NormalizeCase{"canonical", kHex, kHex}, NormalizeCase{"upper_case_with_line_break", kUpper + "\n", kHex},
        NormalizeCase{"unicode_spaces_around", "\t \u00a0\u3000" + kHex + "\u2029\r\n\v\f\u0085", kHex},
        NormalizeCase{"empty", "", kSecretLengthError}, NormalizeCase{"only_white_space", " \n\t ", kSecretLengthError},
        NormalizeCase{"63_digits", kHex.substr(1), kSecretLengthError},
        NormalizeCase{"65_digits", kHex + "0", kSecretLengthError},
        NormalizeCase{"short_and_not_hex", "xyz", kSecretLengthError},
        NormalizeCase{"one_g", kHex.substr(0, 63) + "g", kSecretHexError},
        NormalizeCase{"space_inside", kHex.substr(0, 31) + " " + kHex.substr(32), kSecretHexError},
        NormalizeCase{"byte_order_mark", "\xEF\xBB\xBF" + kHex, kSecretLengthError},
        NormalizeCase{"zero_width_space_is_not_white_space", "\u200b" + kHex, kSecretLengthError},
        NormalizeCase{"62_digits_and_a_two_byte_character", kHex.substr(0, 62) + "\u00e9", kSecretHexError}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixture only names the folder and the file inside the temporary directory. Neither exists
// until a test makes it, so each test chooses its own starting state.
class MasterSecretFile : public ::testing::Test {
 protected:
  fs::path kova() const { return tmp_.path() / ".kova"; }
  fs::path file() const { return kova() / kMasterSecretFileName; }
  // Captures the path by value, so the returned function does not depend on the fixture object.
  KovaDirFn dir() const {
    auto k = kova();
    return [k] { return std::optional<fs::path>(k); };
  }
  // Turns the three outcomes of a read into one comparable string: "error: " and the message, the
  // secret itself, or "none" when the read succeeds without a value.
  std::string read_outcome() const {
    auto r = read_desktop_master_secret(dir());
    if (!r.ok()) return "error: " + r.error;
    return *r.value ? **r.value : "none";
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(kova())) out.push_back(e.path().filename().string());
    // Directory iteration has no specified order, so the names are sorted before they are
    // compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDir tmp_;
};

TEST_F(MasterSecretFile, MissingFolderOrFileReadsAsNone) {
  EXPECT_EQ(read_outcome(), "none");
  // The read must not create the folder as a side effect.
  EXPECT_FALSE(fs::exists(kova()));
  fs::create_directories(kova());
  EXPECT_EQ(read_outcome(), "none");
  // At the command level a secret that is not there becomes JSON null, not an error.
  EXPECT_EQ(*read_desktop_master_secret_command(dir()).value, nullptr);
}

TEST_F(MasterSecretFile, ReadIsToleratedButNeverRewritesTheFile) {
  write_file(file(), "  " + kUpper + "\r\n", 0600);
  EXPECT_EQ(read_outcome(), kHex);
  // Normalisation happens in memory only: the spaces, upper case and line break are still in the
  // file after the read.
  EXPECT_EQ(read_file(file()), "  " + kUpper + "\r\n");
  auto command = read_desktop_master_secret_command(dir());
  EXPECT_TRUE(command.ok());
  EXPECT_EQ(command.value->dump(), "\"" + kHex + "\"");
}

// An empty file is not the same as no file: it fails with the length error instead of reading as
// none. Content errors carry no path, and the command passes the text on unchanged.
TEST_F(MasterSecretFile, BadContentFailsTheReadWithTheBareMessage) {
  write_file(file(), "", 0600);
  EXPECT_EQ(read_outcome(), std::string("error: ") + kSecretLengthError);
  write_file(file(), kHex.substr(0, 63) + "g", 0600);
  EXPECT_EQ(read_outcome(), std::string("error: ") + kSecretHexError);
  auto command = read_desktop_master_secret_command(dir());
  EXPECT_FALSE(command.ok());
  EXPECT_EQ(command.error, kSecretHexError);
}

// Starts without a folder, so the write has to create it, with mode 0700. Comparing the bytes
// shows that no line break is added, and the listing shows that no temporary file is left beside
// the secret.
TEST_F(MasterSecretFile, WriteCreatesAPrivateFolderAndExactlyTheCanonicalBytes) {
  auto command = write_desktop_master_secret_command("  " + kUpper + " \n", dir());
  ASSERT_TRUE(command.ok()) << command.error;
  EXPECT_EQ(*command.value, nullptr);
  EXPECT_EQ(read_file(file()), kHex);
  EXPECT_EQ(file_mode(kova()), 0700);
  EXPECT_EQ(file_mode(file()), 0600);
  EXPECT_EQ(entries(), (std::vector<std::string>{kMasterSecretFileName}));
  EXPECT_EQ(read_outcome(), kHex);
}

// Normalisation refuses both values before the file is touched, so the stored secret survives and
// the folder gains no entry.
TEST_F(MasterSecretFile, InvalidValueWritesNothing) {
  write_file(file(), kHex, 0600);
  EXPECT_EQ(write_desktop_master_secret(kHex.substr(1), dir()), Error(kSecretLengthError));
  EXPECT_EQ(write_desktop_master_secret(kHex.substr(0, 63) + "z", dir()), Error(kSecretHexError));
  EXPECT_EQ(read_file(file()), kHex);
  EXPECT_EQ(entries(), (std::vector<std::string>{kMasterSecretFileName}));
}

// "bad" would fail the length check, so getting the home folder message from the write proves
// which check runs first.
TEST_F(MasterSecretFile, NoHomeDirComesBeforeTheValueCheck) {
  KovaDirFn none = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(read_desktop_master_secret(none).error, "no home dir");
  EXPECT_EQ(write_desktop_master_secret("bad", none), Error("no home dir"));
}

TEST_F(MasterSecretFile, DefaultLocationIsInTheHomeFolder) {
  // The calls below pass no folder function, so HOME points into the temporary directory to keep
  // them away from the real home folder.
  ScopedEnv home("HOME", tmp_.path().string());
  EXPECT_EQ(desktop_master_secret_path(), file());
  EXPECT_EQ(write_desktop_master_secret(kHex), std::nullopt);
  EXPECT_EQ(read_file(file()), kHex);
}

// Things at the secret's path that are not a plain file: the read fails
// with the safe-file helper's message, promptly, and nothing is changed.
struct OddPath {
  const char* name;
  // Puts the odd entry at `file`; `outside` is an existing file with a valid secret, which only
  // the symlink case uses.
  std::function<void(const fs::path& file, const fs::path& outside)> make;
};

void PrintTo(const OddPath& c, std::ostream* os) { *os << c.name; }

class MasterSecretOddPath : public MasterSecretFile, public ::testing::WithParamInterface<OddPath> {};

TEST_P(MasterSecretOddPath, FailsTheReadWithoutBlockingOrChangingAnything) {
  fs::create_directories(kova());
  const fs::path outside = tmp_.path() / "outside";
  // Holds a valid secret on purpose: if the read followed the link it would succeed, and the test
  // would notice.
  write_file(outside, kHex, 0644);
  GetParam().make(file(), outside);

  // The expected reason comes from the helper itself, so this test pins the prefix and the passing
  // on of the message, not the wording for each kind of entry.
  auto expected = read_regular_file(file());
  ASSERT_FALSE(expected.ok());
  EXPECT_EQ(read_outcome(), "error: failed to read " + file().string() + ": " + expected.error.message);
  EXPECT_EQ(read_file(outside), kHex);
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a read that
// blocked would hang the test. The huge file is one byte over the read limit, the smallest size
// that must be refused.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MasterSecretOddPath,
    ::testing::Values(
        OddPath{"fifo", [](const fs::path& f, const fs::path&) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        OddPath{"symlink", [](const fs::path& f, const fs::path& o) { fs::create_symlink(o, f); }},
        OddPath{"folder", [](const fs::path& f, const fs::path&) { fs::create_directories(f); }},
        OddPath{"not_utf8", [](const fs::path& f, const fs::path&) { write_file(f, "\xff\xfe\x00\x01", 0600); }},
        OddPath{"huge", [](const fs::path& f,
                           const fs::path&) { write_file(f, std::string(kDefaultReadLimit + 1, 'a'), 0600); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the link is the folder, not the file. The target holds a valid secret and the write offers
// a different one, so either call going through the link would show: the read by succeeding, the
// write by changing the target's bytes.
TEST_F(MasterSecretFile, ALinkedKovaFolderFailsTheReadAndTheWriteAndIsLeftAlone) {
  const fs::path outside = tmp_.path() / "outside";
  fs::create_directories(outside);
  write_file(outside / kMasterSecretFileName, kHex, 0600);
  fs::create_directory_symlink(outside, kova());
  EXPECT_EQ(read_outcome(),
            "error: failed to read " + file().string() + ": " + kova().string() + " is not a directory");
  auto written = write_desktop_master_secret(std::string(64, 'a'), dir());
  ASSERT_TRUE(written);
  EXPECT_NE(written->find(kova().string() + " is not a directory"), std::string::npos) << *written;
  EXPECT_EQ(read_file(outside / kMasterSecretFileName), kHex);
}

TEST_F(MasterSecretFile, ADanglingKovaLinkFailsTheWriteAsTheReadDoes) {
  fs::create_directory_symlink(tmp_.path() / "gone", kova());
  EXPECT_EQ(read_outcome(),
            "error: failed to read " + file().string() + ": " + kova().string() + " is not a directory");
  auto written = write_desktop_master_secret(std::string(64, 'a'), dir());
  ASSERT_TRUE(written);
  EXPECT_NE(written->find(kova().string() + " is not a directory"), std::string::npos) << *written;
  EXPECT_TRUE(fs::is_symlink(kova()));
  // exists follows links, so this checks that the write did not create the link's missing target;
  // the line before checks that the link itself is still there.
  EXPECT_FALSE(fs::exists(tmp_.path() / "gone"));
}

// Unlike a linked folder, a link at the file's own name does not stop the write. The new file
// takes over the name, and the old target keeps its content.
TEST_F(MasterSecretFile, WriteOverALinkReplacesTheLinkNotItsTarget) {
  fs::create_directories(kova());
  const fs::path outside = tmp_.path() / "outside";
  write_file(outside, "keep me", 0644);
  fs::create_symlink(outside, file());
  EXPECT_EQ(write_desktop_master_secret(kHex, dir()), std::nullopt);
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(read_file(file()), kHex);
  EXPECT_EQ(read_file(outside), "keep me");
}

// An ordinary open of a FIFO for writing waits for a reader, and there is none. The read
// afterwards succeeds only because a plain file has taken the FIFO's place.
TEST_F(MasterSecretFile, WriteOverAFifoDoesNotBlock) {
  fs::create_directories(kova());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_EQ(write_desktop_master_secret(kHex, dir()), std::nullopt);
  EXPECT_EQ(read_outcome(), kHex);
}

TEST_F(MasterSecretFile, ReadOnlyFolderFailsTheWriteAndKeepsTheOldSecret) {
  // Mode 0755 on the temporary directory lets another user reach the folder, and 0555 on the
  // folder lets that user enter it but create nothing there.
  write_file(file(), kHex, 0644);
  ::chmod(tmp_.path().c_str(), 0755);
  ::chmod(kova().c_str(), 0555);
  const std::string other(64, 'f');
  // Permission bits do not stop root, so the write goes through run_unprivileged; the lambda
  // returns its outcome as text for the comparison below.
  const std::string outcome = run_unprivileged([&] {
    auto err = write_desktop_master_secret(other, dir());
    return err ? *err : std::string("written");
  });
  EXPECT_EQ(outcome, "failed to write " + file().string() + ": Permission denied");
  EXPECT_EQ(read_file(file()), kHex);
  EXPECT_EQ(entries(), (std::vector<std::string>{kMasterSecretFileName}));
}

}  // namespace
}  // namespace kova::pairing
