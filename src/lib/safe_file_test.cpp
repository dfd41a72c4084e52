/*
 * Checks the small-file helpers against real files, links, folders and processes rather than
 * mocks. The fixture tests build a state under a temporary home, call a helper, then look at both
 * the returned error and what is left on disk, because a helper that reports correctly may still
 * leave a stray temp file or touch a link's target. Temp names are made predictable by pairing a
 * fixed clock with the test's own pid, and failures are injected through the hook in the write
 * options. The last tests cover path display and the lookup of the home directory, which depends
 * on the process-wide HOME variable.
 */
#include "src/lib/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "src/lib/testing/test_support.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// Names are sorted because directory_iterator gives no fixed order, so callers can compare with a
// literal list. Dot files are included, which is how a leftover temp file shows up.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A constant clock value with distinct nanosecond digits, so a name that lost precision below a
// second would not match.
std::chrono::system_clock::time_point fixed_time() {
  return std::chrono::system_clock::time_point(std::chrono::nanoseconds(1700000000123456789LL));
}

// googletest builds a new fixture object for each test, so files made under one test's home are
// not seen by the next.
class SafeFileTest : public ::testing::Test {
 protected:
  TempHome home;
};

TEST_F(SafeFileTest, TempNameFollowsTheNamingRule) {
  // The parts after the leading dot are file name, pid, nanoseconds since 1970 and attempt.
  EXPECT_EQ(temp_file_name("desktop.json", 4242, fixed_time(), 0), ".desktop.json.4242.1700000000123456789.0.tmp");
  // Before 1970 the time part is 0.
  auto before = std::chrono::system_clock::time_point(std::chrono::seconds(-5));
  EXPECT_EQ(temp_file_name("a", 1, before, 31), ".a.1.0.31.tmp");
}

TEST_F(SafeFileTest, WriteCreatesMissingFoldersPrivateAndFile0600) {
  fs::path target = home.kova() / "sub" / "desktop.json";
  // The write returns an optional error, so a false result means success here and in the tests
  // below.
  ASSERT_FALSE(write_file_atomic(target, "{\"a\":1}"));
  EXPECT_EQ(testing::read_file(target), "{\"a\":1}");
  EXPECT_EQ(testing::file_mode(home.kova()), 0700u);
  EXPECT_EQ(testing::file_mode(home.kova() / "sub"), 0700u);
  EXPECT_EQ(testing::file_mode(target), 0600u);
  // A single entry shows that the temp file was renamed onto the target and not copied and left
  // behind.
  EXPECT_EQ(entries(target.parent_path()), std::vector<std::string>{"desktop.json"});
}

TEST_F(SafeFileTest, WriteOverExistingLeavesOnlyNewContents) {
  fs::path target = home.kova() / "desktop-master-secret";
  // The old text is longer on purpose: writing "new" over it in place without truncating would
  // leave "new contents that are longer".
  testing::write_file(target, "old contents that are longer");
  ASSERT_FALSE(write_file_atomic(target, "new"));
  EXPECT_EQ(testing::read_file(target), "new");
  EXPECT_EQ(entries(home.kova()), std::vector<std::string>{"desktop-master-secret"});
}

TEST_F(SafeFileTest, ExistingModeIsKeptOnlyWhenAsked) {
  fs::path target = home.kova() / "desktop.json";
  testing::write_file(target, "{}");
  // Set explicitly so that the umask has no say, and different from the 0600 default so that the
  // two outcomes can be told apart.
  fs::permissions(target, fs::perms(0644));

  WriteOptions keep;
  keep.keep_existing_mode = true;
  ASSERT_FALSE(write_file_atomic(target, "{\"x\": 1}", keep));
  EXPECT_EQ(testing::file_mode(target), 0644u);

  // With default options the 0644 kept by the previous write is not carried over, since the
  // replacement is a new file with its own mode.
  ASSERT_FALSE(write_file_atomic(target, "{}"));
  EXPECT_EQ(testing::file_mode(target), 0600u);
}

TEST_F(SafeFileTest, WriteInputErrors) {
  // Bare file name: nothing is created.
  auto err = write_file_atomic("desktop.json", "{}");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind, IoErrorKind::InvalidInput);
  EXPECT_EQ(err->message, "desktop.json has no parent directory");
  EXPECT_FALSE(fs::exists("desktop.json"));

  // Parent is a regular file: it already exists, and the text says what the reads say.
  testing::write_file(home.path() / "plain", "x");
  // Here "plain" is a regular file standing where a folder is needed, so the error names it and
  // not f.json.
  err = write_file_atomic(home.path() / "plain" / "f.json", "{}");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind, IoErrorKind::AlreadyExists);
  EXPECT_EQ(err->message, (home.path() / "plain").string() + " is not a directory");

  // No final name component.
  err = write_file_atomic(home.path().string() + "/dir/", "{}");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind, IoErrorKind::InvalidInput);
  // A path ending in a slash has an empty filename(), so there is nothing to name the temp file
  // after or to rename onto.
  EXPECT_EQ(err->message, home.path().string() + "/dir/ has no file name");
}

TEST_F(SafeFileTest, WriteOverADirectoryFailsAndLeavesNoTempFile) {
  fs::path target = home.path() / "target";
  fs::create_directory(target);
  // A regular file cannot be renamed over a directory, so the write must fail, and the listing
  // below shows that nothing of the attempt stays beside the folder.
  auto err = write_file_atomic(target, "data");
  ASSERT_TRUE(err);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(entries(home.path()), std::vector<std::string>{"target"});
}

TEST_F(SafeFileTest, TakenTempNamesMoveToTheNextAttemptAndAreLeftAlone) {
  fs::path target = home.path() / "desktop.json";
  WriteOptions opts;
  opts.clock = fixed_time;
  auto pid = static_cast<unsigned long>(::getpid());
  // Attempts 0, 1 and 2 are taken, so the write has to settle on attempt 3. That name is gone
  // afterwards because the rename turned it into the target.
  for (unsigned a = 0; a < 3; ++a)
    testing::write_file(home.path() / temp_file_name("desktop.json", pid, fixed_time(), a), "stale");

  ASSERT_FALSE(write_file_atomic(target, "fresh", opts));
  EXPECT_EQ(testing::read_file(target), "fresh");
  // The stale temp files of an earlier interrupted write are neither reused nor removed.
  for (unsigned a = 0; a < 3; ++a)
    EXPECT_EQ(testing::read_file(home.path() / temp_file_name("desktop.json", pid, fixed_time(), a)), "stale");
  EXPECT_FALSE(fs::exists(home.path() / temp_file_name("desktop.json", pid, fixed_time(), 3)));
}

TEST_F(SafeFileTest, ThirtyTwoTakenNamesGiveTheSecureTempError) {
  fs::path target = home.path() / "desktop.json";
  WriteOptions opts;
  opts.clock = fixed_time;
  auto pid = static_cast<unsigned long>(::getpid());
  // Fills attempts 0 to 31, the whole range that the write tries, so it gives up with an error and
  // creates no target.
  for (unsigned a = 0; a < 32; ++a)
    testing::write_file(home.path() / temp_file_name("desktop.json", pid, fixed_time(), a), "");
  auto err = write_file_atomic(target, "fresh", opts);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind, IoErrorKind::AlreadyExists);
  EXPECT_EQ(err->message, "could not create secure temp file for " + target.string());
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(SafeFileTest, InjectedFailuresKeepTheOldFileAndRemoveTheTempFile) {
  // SyncDir is left out because it comes after the rename, when the old contents are already
  // replaced. The next test covers it.
  for (WriteStep step : {WriteStep::Write, WriteStep::Sync, WriteStep::Rename}) {
    SCOPED_TRACE(static_cast<int>(step));
    fs::path target = home.path() / "pairs.json";
    testing::write_file(target, "old");
    WriteOptions opts;
    // Fails just the step under test and lets the others go on, so the loop reaches cleanup from a
    // different point each round.
    opts.fail_at = [step](WriteStep s) { return s == step ? EIO : 0; };
    auto err = write_file_atomic(target, "new", opts);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->os_error, EIO);
    EXPECT_EQ(testing::read_file(target), "old");
    EXPECT_EQ(entries(home.path()), std::vector<std::string>{"pairs.json"});
  }
}

TEST_F(SafeFileTest, FolderSyncFailureIsReportedWithTheNewContentsInPlace) {
  fs::path target = home.path() / "pairs.json";
  testing::write_file(target, "old");
  WriteOptions opts;
  opts.fail_at = [](WriteStep s) { return s == WriteStep::SyncDir ? EIO : 0; };
  auto err = write_file_atomic(target, "new", opts);
  // An error from the write therefore does not prove that the old contents are still there: past
  // the rename, only the folder sync has failed.
  ASSERT_TRUE(err);
  EXPECT_EQ(testing::read_file(target), "new");
  EXPECT_EQ(entries(home.path()), std::vector<std::string>{"pairs.json"});
}

TEST_F(SafeFileTest, StaleTempFilesOfGoneWritersAreRemovedAndNothingElse) {
  // Gets the pid of a process that has ended. The child leaves with _exit so that it runs none of
  // the test program's exit handlers, and the waitpid reaps it, since an unreaped child would
  // still count as an existing process.
  pid_t dead = ::fork();
  if (dead == 0) _exit(0);
  ::waitpid(dead, nullptr, 0);
  const auto now = std::chrono::system_clock::now();
  const fs::path dir = home.kova();
  const std::string gone = temp_file_name("desktop-paired-sidecars.json", dead, now, 0);
  const std::string gone2 = temp_file_name("desktop.json", dead, now, 3);
  const std::string ours = temp_file_name("desktop.json", ::getpid(), now, 0);
  // The parent process is alive while the test runs, so this covers a running writer other than
  // the test itself.
  const std::string living = temp_file_name("desktop.json", ::getppid(), now, 0);
  // Near misses of the naming rule: a plain name, a pid that is not a number, an empty file name,
  // pid 0, no leading dot, and two numbers where three are needed.
  const std::string others[] = {"desktop.json", ".desktop.json.x.1.0.tmp",
                                "..1.2.3.tmp",  ".a.0.1.2.tmp",
                                "x.tmp",        ".desktop.json." + std::to_string(dead) + ".5.tmp"};
  for (const auto& n : {gone, gone2, ours, living}) testing::write_file(dir / n, "partial");
  for (const auto& n : others) testing::write_file(dir / n, "keep");
  fs::create_directories(dir / temp_file_name("folder", dead, now, 0));
  // The link points at a regular file, so a type check that followed links would wrongly take it
  // for a removable temp file.
  fs::create_symlink(dir / "desktop.json", dir / temp_file_name("link", dead, now, 0));

  EXPECT_EQ(remove_stale_temp_files(dir), 2u);
  EXPECT_FALSE(fs::exists(dir / gone));
  EXPECT_FALSE(fs::exists(dir / gone2));
  for (const auto& n : {ours, living}) EXPECT_TRUE(fs::exists(dir / n)) << n;
  for (const auto& n : others) EXPECT_TRUE(fs::exists(dir / n)) << n;
  EXPECT_TRUE(fs::is_directory(dir / temp_file_name("folder", dead, now, 0)));
  EXPECT_TRUE(fs::is_symlink(dir / temp_file_name("link", dead, now, 0)));
  // A missing folder counts as nothing to remove, not as a failure.
  EXPECT_EQ(remove_stale_temp_files(home.path() / "none"), 0u);
}

TEST_F(SafeFileTest, ReadReturnsContents) {
  fs::path f = home.kova() / "a.json";
  testing::write_file(f, "héllo");
  auto r = read_regular_file(f);
  ASSERT_TRUE(r.ok()) << r.error.message;
  EXPECT_EQ(*r.value, "héllo");

  testing::write_file(f, "");
  r = read_regular_file(f);
  // An empty file is a success with an empty string, distinct from a missing file.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r.value, "");
}

TEST_F(SafeFileTest, ReadErrors) {
  // Missing file, in an existing and in a missing folder.
  fs::create_directories(home.kova());
  // Both cases must give NotFound, so a caller can treat a missing folder like a missing file.
  for (fs::path p : {home.kova() / "missing.json", home.path() / "nope" / "missing.json"}) {
    auto r = read_regular_file(p);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error.is_not_found()) << r.error.message;
  }

  // A directory in the file's place.
  fs::create_directories(home.kova() / "desktop.json");
  auto r = read_regular_file(home.kova() / "desktop.json");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.kind, IoErrorKind::InvalidInput);
  EXPECT_EQ(r.error.message, (home.kova() / "desktop.json").string() + " is not a regular file");

  // Parent is a file.
  testing::write_file(home.path() / "plain", "x");
  r = read_regular_file(home.path() / "plain" / "f");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.message, (home.path() / "plain").string() + " is not a directory");

  // Invalid UTF-8.
  testing::write_file(home.kova() / "bad", std::string("ok\xC3\x28", 4));
  // The byte C3 opens a two-byte sequence and needs a follower from 80 to BF; 28 is outside that
  // range.
  r = read_regular_file(home.kova() / "bad");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.kind, IoErrorKind::InvalidData);
  EXPECT_EQ(r.error.message, "stream did not contain valid UTF-8");

  // Bare name.
  r = read_regular_file("desktop.json");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.message, "desktop.json has no parent directory");
}

TEST_F(SafeFileTest, ReadRefusesFifoWithoutBlockingAndLinksAndOversizedFiles) {
  fs::create_directories(home.kova());
  fs::path fifo = home.kova() / "config.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = read_regular_file(fifo);  // would hang forever without O_NONBLOCK
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.message, fifo.string() + " is not a regular file");

  fs::path real = home.kova() / "real";
  testing::write_file(real, "secret");
  fs::path link = home.kova() / "link";
  fs::create_symlink(real, link);
  // The link's target is a readable regular file in the same folder, so the link itself is the
  // only ground for refusal.
  r = read_regular_file(link);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.message, link.string() + " is not a regular file");

  testing::write_file(real, std::string(100, 'x'));
  // The cap is inclusive: 100 bytes fail under a limit of 99 with an error instead of a shortened
  // text, and pass under 100.
  r = read_regular_file(real, 99);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.kind, IoErrorKind::InvalidData);
  EXPECT_TRUE(read_regular_file(real, 100).ok());
}

TEST_F(SafeFileTest, ALinkedKovaFolderIsNeverReadNorWrittenThrough) {
  // ~/.kova -> elsewhere: nothing is read from or written into the folder it names.
  fs::path elsewhere = home.path() / "elsewhere";
  fs::create_directories(elsewhere);
  testing::write_file(elsewhere / "desktop.json", "{}");
  fs::create_directory_symlink(elsewhere, home.kova());
  const std::string refused = home.kova().string() + " is not a directory";

  auto r = read_regular_file(home.kova() / "desktop.json");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.message, refused);
  auto w = write_file_atomic(home.kova() / "desktop.json", "new");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->message, refused);
  // No such file exists behind the link, so this covers creating a file as well as replacing one.
  w = write_file_atomic(home.kova() / "fresh.json", "new");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->message, refused);
  EXPECT_EQ(entries(elsewhere), std::vector<std::string>{"desktop.json"});
  EXPECT_EQ(testing::read_file(elsewhere / "desktop.json"), "{}");

  // A dead process's temp file there is not ours to clean up either.
  const std::string stale = temp_file_name("desktop.json", 999999999, fixed_time(), 0);
  testing::write_file(elsewhere / stale, "x");
  // The name has the right form and its pid is above Linux's limit of 4194304, so the linked
  // folder is what keeps the file.
  EXPECT_EQ(remove_stale_temp_files(home.kova()), 0u);
  EXPECT_TRUE(fs::exists(elsewhere / stale));

  // Folders that dotfile managers link may be followed where the caller says so.
  WriteOptions follow;
  follow.folder_links = FolderLinks::Follow;
  EXPECT_FALSE(write_file_atomic(home.kova() / "desktop.json", "followed", follow));
  // Following is chosen per call, so the read has to ask for it as the write did.
  EXPECT_EQ(read_regular_file(home.kova() / "desktop.json", kDefaultReadLimit, FolderLinks::Follow).value, "followed");
}

TEST_F(SafeFileTest, ALinkedFileIsRefusedOnReadAndReplacedOnWriteLeavingItsTarget) {
  fs::create_directories(home.kova());
  fs::path target = home.path() / "target.json";
  testing::write_file(target, "target");
  fs::path link = home.kova() / "desktop.json";
  fs::create_symlink(target, link);

  auto r = read_regular_file(link);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.message, link.string() + " is not a regular file");
  // The rename replaces the directory entry, which is the link, and does not go through it to
  // target.json.
  EXPECT_FALSE(write_file_atomic(link, "mine"));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(testing::read_file(link), "mine");
  EXPECT_EQ(testing::read_file(target), "target");
}

TEST(DisplayPathTest, InvalidBytesBecomeReplacementCharacters) {
  // FF never occurs in UTF-8 and becomes U+FFFD, the bytes EF BF BD. The literals are split before
  // "b" because a hex escape would otherwise take it as another digit.
  EXPECT_EQ(display_path(fs::path(std::string("/tmp/a\xFF"
                                              "b"))),
            "/tmp/a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(display_path("/tmp/ü"), "/tmp/ü");
}

TEST(HomeDirTest, HomeVariableThenPasswdEntry) {
  TempHome home;
  EXPECT_EQ(home_dir(), home.path());
  EXPECT_EQ(kova_home_dir(), home.path() / ".kova");
  EXPECT_EQ(kova_file_path("config.json"), home.path() / ".kova" / "config.json");

  // Unset or relative $HOME falls back to the passwd entry, which is absolute.
  ::unsetenv("HOME");
  // The passwd entry may give no home either, so the absolute check applies only when there is a
  // value.
  auto fallback = home_dir();
  if (fallback) {
    EXPECT_TRUE(fallback->is_absolute());
  }
  ::setenv("HOME", "relative/home", 1);
  // Compares the optionals themselves, so it also holds when both are empty. It needs home_dir()
  // to read HOME afresh on each call.
  EXPECT_EQ(home_dir(), fallback);
}

}  // namespace
}  // namespace kova
