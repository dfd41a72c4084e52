// The paired-sidecars store on disk and the pairing commands: missing and
// bad files, exact bytes and modes, the backup of an unreadable list, and
// folders that refuse writes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "src/lib/safe_file.h"
#include "src/lib/testing/test_support.h"
#include "src/pairing/paired_sidecars.h"
#include "src/pairing/pairing_commands.h"

namespace kova::pairing {
namespace {

using namespace kova::testing;

const std::string kEmptyFile = "{\n  \"activeId\": null,\n  \"sidecars\": []\n}";

PairedSidecar entry(const std::string& id) {
  return {id, "Desk", PairedSidecarRouteType::Relay, "wss://e", std::nullopt, "dev", "pub", std::nullopt, "t"};
}

class PairedSidecarsStore : public ::testing::Test {
 protected:
  fs::path kova() const { return tmp_.path() / ".kova"; }
  fs::path file() const { return kova() / kPairedSidecarsFileName; }
  KovaDirFn dir() const {
    auto k = kova();
    return [k] { return std::optional<fs::path>(k); };
  }
  // Goes through the command rather than load_paired_sidecars, so tests see the compact JSON a
  // page would get, or the error text behind "error: ".
  std::string load_outcome() const {
    auto r = read_paired_sidecars_command(dir());
    return r.ok() ? r.value->dump() : "error: " + r.error;
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(kova())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<fs::path> backups() const {
    std::vector<fs::path> out;
    // A name counts as a backup if it starts with the list's name plus ".bak-"; rfind with
    // position 0 can match at the start alone.
    for (const auto& e : fs::directory_iterator(kova()))
      if (e.path().filename().string().rfind(std::string(kPairedSidecarsFileName) + ".bak-", 0) == 0)
        out.push_back(e.path());
    return out;
  }
  // Saves an empty list, as a user without root's powers, while .kova is read-only: the error, or "saved".
  std::string save_into_read_only_folder() const {
    ::chmod(tmp_.path().c_str(), 0755);
    ::chmod(kova().c_str(), 0555);
    // Mode 0755 on the temp folder lets the other user pass through it to .kova. Mode 0555 on
    // .kova then lets that user list and reach its files but not create, rename or remove them.
    return run_unprivileged([&] {
      auto err = save_paired_sidecars({}, dir());
      return err ? *err : std::string("saved");
    });
  }
  TempDir tmp_;
};

TEST_F(PairedSidecarsStore, NoFileReadsAsTheEmptyStoreAndCreatesNothing) {
  EXPECT_EQ(load_outcome(), R"({"activeId":null,"sidecars":[]})");
  // Reading must not create the folder as a side effect. The second half repeats the read with the
  // folder present but empty.
  EXPECT_FALSE(fs::exists(kova()));
  fs::create_directories(kova());
  EXPECT_EQ(load_outcome(), R"({"activeId":null,"sidecars":[]})");
  EXPECT_TRUE(entries().empty());
}

TEST_F(PairedSidecarsStore, AListLargerThanTheReadCapIsRefusedAndTheOldFileStays) {
  PairedSidecarsFile old;
  old.sidecars.push_back(entry("a"));
  ASSERT_TRUE(write_paired_sidecars_command(old, dir()).ok());
  const std::string before = read_file(file());
  PairedSidecarsFile big;
  for (int i = 0; i < 3; ++i) {
    auto e = entry("big" + std::to_string(i));
    // 6u << 20 is 6,291,456 bytes. One such entry would fit, but three names come to 18,874,368
    // bytes, above the limit of 16,777,216.
    e.name = std::string(6u << 20, 'n');
    big.sidecars.push_back(e);
  }
  auto r = write_paired_sidecars_command(big, dir());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error.find("larger than the 16777216 bytes that can be read back"), std::string::npos) << r.error;
  EXPECT_EQ(r.error.rfind("failed to write " + file().string() + ": the list is ", 0), 0u) << r.error;
  EXPECT_EQ(read_file(file()), before);
  // The refusal leaves just the old list: no backup and no temporary file.
  EXPECT_EQ(entries(), (std::vector<std::string>{kPairedSidecarsFileName}));
  EXPECT_TRUE(read_paired_sidecars_command(dir()).ok());
}

TEST_F(PairedSidecarsStore, SavingTheEmptyStoreWritesExactlyItsFourLinesPrivately) {
  auto r = write_paired_sidecars_command({}, dir());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(*r.value, nullptr);
  EXPECT_EQ(read_file(file()), kEmptyFile);
  // Neither the folder nor the file existed before, so these modes come from the save itself:
  // access for the owner and nobody else.
  EXPECT_EQ(file_mode(kova()), 0700);
  EXPECT_EQ(file_mode(file()), 0600);
  EXPECT_EQ(entries(), (std::vector<std::string>{kPairedSidecarsFileName}));
}

TEST_F(PairedSidecarsStore, SaveKeepsWhatWasSentAndReadReturnsItInResultForm) {
  // Nothing is checked: an active id naming no entry and two equal ids stay.
  PairedSidecarsFile sent{std::string("nobody"), {entry("same"), entry("same")}};
  sent.sidecars[1].relay_url = "wss://relay";
  ASSERT_EQ(save_paired_sidecars(sent, dir()), std::nullopt);
  auto back = load_paired_sidecars(dir());
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(*back.value, sent);
  EXPECT_EQ(load_outcome(), paired_sidecars_result_form(sent));
  // Equal positions from find and rfind mean there is no second occurrence. That the key is there
  // at all follows from the comparison above.
  EXPECT_EQ(load_outcome().find("relayUrl"), load_outcome().rfind("relayUrl")) << "only the second entry has one";
}

TEST_F(PairedSidecarsStore, UnknownKeysAndNullRelayUrlAreGoneAfterTheNextSave) {
  write_file(file(),
             R"({"future":1,"sidecars":[{"id":"a","name":"n","routeType":"tunnel","endpoint":"e","relayUrl":null,)"
             R"("sidecarDeviceId":"d","sidecarContentPubKey":"k","pairedAt":"t","color":"red"}]})",
             0600);
  auto loaded = load_paired_sidecars(dir());
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  // Saving what was loaded is how the unknown keys get lost: they are not carried in the loaded
  // value. A null relayUrl reads as no value and is then left out.
  ASSERT_EQ(save_paired_sidecars(*loaded.value, dir()), std::nullopt);
  const std::string text = read_file(file());
  EXPECT_EQ(text.find("future"), std::string::npos);
  EXPECT_EQ(text.find("color"), std::string::npos);
  EXPECT_EQ(text.find("relayUrl"), std::string::npos);
  EXPECT_TRUE(backups().empty()) << "a readable file needs no backup";
}

struct BadFile {
  const char* name;
  std::string bytes;
  std::string complaint;  // after "failed to parse {path}: " or "failed to read {path}: "
  // True when the bytes are rejected while being read, before they are parsed; the expected error
  // then starts with "failed to read".
  bool read_failure;
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

// Uses WithParamInterface rather than TestWithParam, because the latter derives from
// ::testing::Test, which PairedSidecarsStore already does.
class PairedSidecarsBadFile : public PairedSidecarsStore, public ::testing::WithParamInterface<BadFile> {};

// A list that cannot be read fails the read with its reason, is left as it
// is, and is kept as a backup when the pages save a new list over it.
TEST_P(PairedSidecarsBadFile, FailsTheReadAndIsBackedUpBeforeItIsReplaced) {
  const BadFile& c = GetParam();
  // Written as 0644 so that the 0600 expected on the backup shows that the save tightened the
  // mode.
  write_file(file(), c.bytes, 0644);
  const std::string expected_error =
      std::string(c.read_failure ? "failed to read " : "failed to parse ") + file().string() + ": " + c.complaint;
  EXPECT_EQ(load_outcome(), "error: " + expected_error);
  EXPECT_EQ(read_file(file()), c.bytes);

  PairedSidecarsFile fresh{std::nullopt, {entry("new")}};
  ASSERT_EQ(save_paired_sidecars(fresh, dir()), std::nullopt);
  auto baks = backups();
  ASSERT_EQ(baks.size(), 1u);
  const std::string name = baks[0].filename().string();
  // The 5 skips ".bak-", leaving the stamp. The check that it is not empty is needed because
  // all_of is true for an empty range.
  const std::string stamp = name.substr(std::string(kPairedSidecarsFileName).size() + 5);
  EXPECT_FALSE(stamp.empty());
  EXPECT_TRUE(std::all_of(stamp.begin(), stamp.end(), ::isdigit)) << name;
  EXPECT_EQ(read_file(baks[0]), c.bytes);
  EXPECT_EQ(file_mode(baks[0]), 0600);
  EXPECT_EQ(load_outcome(), paired_sidecars_result_form(fresh));
  EXPECT_EQ(entries().size(), 2u) << "no temp files left";
}

// Puts n nested arrays under an unknown key. With n = 100000 the complaint is still at column 133,
// the five characters of `{"x":` plus 128 brackets, so the depth reached does not grow with the
// input.
std::string deep(std::size_t n) {
  return R"({"x":)" + std::string(n, '[') + std::string(n, ']') + R"(,"sidecars":[]})";
}

INSTANTIATE_TEST_SUITE_P(
    Files, PairedSidecarsBadFile,
    ::testing::Values(
        BadFile{"empty", "", "EOF while parsing a value at line 1 column 0", false},
        BadFile{"truncated", kEmptyFile.substr(0, 30), "EOF while parsing a string at line 3 column 8", false},
        BadFile{"only_active_id", R"({"activeId":"a"})", "missing field `sidecars` at line 1 column 16", false},
        BadFile{"lan_entry",
                R"({"sidecars":[{"id":"a","name":"n","routeType":"lan","endpoint":"e","sidecarDeviceId":"d",)"
                R"("sidecarContentPubKey":"k","pairedAt":"t"}]})",
                "unknown variant `lan`, expected one of `relay`, `tailscale`, `tunnel` at line 1 column 51", false},
        BadFile{"trailing_text", kEmptyFile + "\nx", "trailing characters at line 5 column 1", false},
        BadFile{"byte_order_mark", "\xEF\xBB\xBF" + kEmptyFile, "expected value at line 1 column 1", false},
        BadFile{"deeply_nested", deep(100000), "recursion limit exceeded at line 1 column 133", false},
        BadFile{"binary", std::string("\x00\xff\xfe{\x80", 5), "stream did not contain valid UTF-8", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PairedSidecarsStore, HugeFileFailsTheReadAndIsKeptWhenReplaced) {
  // The JSON after the spaces would read on its own, so the size is what makes this read fail.
  const std::string huge = std::string(kDefaultReadLimit + 10, ' ') + "{\"sidecars\":[]}";
  write_file(file(), huge, 0600);
  auto expected = read_regular_file(file());
  ASSERT_FALSE(expected.ok());
  EXPECT_EQ(load_outcome(), "error: failed to read " + file().string() + ": " + expected.error.message);
  ASSERT_EQ(save_paired_sidecars({}, dir()), std::nullopt);
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(fs::file_size(backups()[0]), huge.size());
  EXPECT_EQ(file_mode(backups()[0]), 0600);
  EXPECT_EQ(read_file(file()), kEmptyFile);
}

// What the reader refuses without reading it is still moved aside, not
// replaced: a FIFO (never opened), a link (the link itself, its target
// untouched) and a list this user may not read (left by a run as root).
TEST_F(PairedSidecarsStore, FifoOrLinkAtThePathFailsTheReadWithoutBlockingAndIsKeptAsABackup) {
  fs::create_directories(kova());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // This must return without waiting: a plain blocking open of a FIFO for reading waits for a
  // writer, and there is none here.
  auto expected = read_regular_file(file());
  ASSERT_FALSE(expected.ok());
  EXPECT_EQ(load_outcome(), "error: failed to read " + file().string() + ": " + expected.error.message);
  ASSERT_EQ(save_paired_sidecars({}, dir()), std::nullopt);
  EXPECT_EQ(read_file(file()), kEmptyFile);
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(fs::status(backups()[0]).type(), fs::file_type::fifo);
  // Removed so that the link half below can again expect exactly one backup.
  fs::remove(backups()[0]);

  const fs::path outside = tmp_.path() / "outside.json";
  write_file(outside, R"({"sidecars":[]})", 0644);
  // The save above left a regular file here, and create_symlink fails if the name is taken.
  fs::remove(file());
  fs::create_symlink(outside, file());
  EXPECT_EQ(load_outcome().rfind("error: failed to read " + file().string() + ": ", 0), 0u);
  ASSERT_EQ(save_paired_sidecars({}, dir()), std::nullopt);
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(read_file(file()), kEmptyFile);
  ASSERT_EQ(backups().size(), 1u);
  ASSERT_TRUE(fs::is_symlink(backups()[0]));
  EXPECT_EQ(fs::read_symlink(backups()[0]), outside);
  EXPECT_EQ(read_file(outside), R"({"sidecars":[]})");
  // chmod follows links, so making the backup private through its path would have changed this
  // file's mode. The unchanged 0644 shows that this did not happen.
  EXPECT_EQ(file_mode(outside), 0644);
}

TEST_F(PairedSidecarsStore, ListTheUserMayNotReadIsKeptAsABackupWhenReplaced) {
  const std::string old = paired_sidecars_file_form({std::string("a"), {entry("a")}});
  write_file(file(), old, 0000);
  // The folder is the user's, the list root's (or, without root, the user's with no permissions).
  ::chmod(tmp_.path().c_str(), 0755);
  if (::geteuid() == 0) {
    // Renaming needs write permission on the folder, not on the file. Handing over the folder
    // while the list stays root's lets the save move aside a list it cannot open.
    ASSERT_EQ(::chown(kova().c_str(), 65534, 65534), 0);
  }
  PairedSidecarsFile fresh{std::nullopt, {entry("new")}};
  // Load, save and load again run without privileges, since root would bypass the permission bits.
  // The three outcomes come back as one string, a line for each.
  const std::string outcome = run_unprivileged([&] {
    std::string out = load_outcome() + "\n";
    auto err = save_paired_sidecars(fresh, dir());
    return out + (err ? *err : std::string("saved")) + "\n" + load_outcome();
  });
  EXPECT_EQ(outcome, "error: failed to read " + file().string() + ": Permission denied\nsaved\n" +
                         paired_sidecars_result_form(fresh));
  ASSERT_EQ(backups().size(), 1u);
  // A list that could not be opened keeps its mode of 0000 as a backup, unlike the regular files
  // in the tests above, whose backups end up as 0600.
  EXPECT_EQ(file_mode(backups()[0]), 0000);
  // Without root, the test itself could not read the backup back while its mode is 0000.
  if (::geteuid() != 0) ::chmod(backups()[0].c_str(), 0600);
  EXPECT_EQ(read_file(backups()[0]), old);
  EXPECT_EQ(entries().size(), 2u) << "no temp files left";
}

TEST_F(PairedSidecarsStore, ReadOnlyFolderFailsTheSaveAndLosesNothing) {
  const std::string good = paired_sidecars_file_form({std::string("a"), {entry("a")}});
  write_file(file(), good, 0644);
  const std::string outcome = save_into_read_only_folder();
  EXPECT_EQ(outcome, "failed to write " + file().string() + ": Permission denied");
  EXPECT_EQ(read_file(file()), good);
  EXPECT_EQ(entries(), (std::vector<std::string>{kPairedSidecarsFileName}));
}

TEST_F(PairedSidecarsStore, ReadOnlyFolderRefusesToReplaceAnUnreadableListItCannotBackUp) {
  write_file(file(), "{ broken", 0644);
  const std::string outcome = save_into_read_only_folder();
  // The broken list cannot be moved aside in a read-only folder, so the save gives up instead of
  // overwriting it.
  EXPECT_EQ(outcome, "failed to write " + file().string() + ": Permission denied");
  EXPECT_EQ(read_file(file()), "{ broken");
}

TEST_F(PairedSidecarsStore, NoHomeDir) {
  // A function that returns no path is not the same as an empty KovaDirFn, which would stand for
  // the real home folder.
  KovaDirFn none = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(read_paired_sidecars_command(none).error, "no home dir");
  EXPECT_EQ(write_paired_sidecars_command({}, none).error, "no home dir");
  EXPECT_EQ(paired_sidecars_path(none), std::nullopt);
}

TEST_F(PairedSidecarsStore, DefaultLocationIsInTheHomeFolder) {
  // HOME points at the temp folder for this test, so the calls below, which pass no directory
  // function, stay away from the user's real store.
  ScopedEnv home("HOME", tmp_.path().string());
  EXPECT_EQ(paired_sidecars_path(), file());
  EXPECT_EQ(save_paired_sidecars({}), std::nullopt);
  EXPECT_EQ(read_file(file()), kEmptyFile);
}

// The command argument goes through the same reader before anything runs: a
// rejected argument leaves the file as it was.
TEST_F(PairedSidecarsStore, ArgumentThatDoesNotReadChangesNothing) {
  ASSERT_EQ(save_paired_sidecars({std::string("a"), {entry("a")}}, dir()), std::nullopt);
  const std::string before = read_file(file());
  // The route `lan` is the one value here that the reader rejects; the rest of the entry is
  // complete.
  auto arg =
      nlohmann::json::parse(R"({"activeId":null,"sidecars":[{"id":"b","name":"n","routeType":"lan","endpoint":"e",)"
                            R"("sidecarDeviceId":"d","sidecarContentPubKey":"k","pairedAt":"t"}]})");
  auto read = paired_sidecars_from_json(arg);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error, "unknown variant `lan`, expected one of `relay`, `tailscale`, `tunnel`");
  EXPECT_EQ(read_file(file()), before);
}

}  // namespace
}  // namespace kova::pairing
