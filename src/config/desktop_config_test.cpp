/*
 * Exercises the desktop settings functions against real files, then the clipboard and tray logic
 * without GTK. The fixture gives each file test a temporary home, which the plain command forms
 * resolve to, so most tests write desktop.json, call a command and compare the bytes left on disk.
 * Log output is captured by passing a string stream to get_desktop_config_at. The tests at the end
 * need no home: they pass an empty path, plain URI lists or a fake tray.
 */
#include "src/config/desktop_config.h"

#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "src/lib/testing/test_support.h"

namespace kova::config {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

class DesktopConfigTest : public ::testing::Test {
 protected:
  TempHome home;
  // Must stay declared after `home`: members are initialised in declaration order, and this one
  // calls home.kova().
  fs::path file = home.kova() / "desktop.json";

  void put(const std::string& text) { testing::write_file(file, text); }
};

// A success maps to the empty string, so comparing with "" tells whether the call failed.
std::string error_of(const Result<LegacyRemoteSidecarStatus>& r) { return r.ok() ? "" : r.error; }

TEST_F(DesktopConfigTest, PathIsInKovaHome) { EXPECT_EQ(desktop_config_path(), file); }

// Each row goes through check, clear and check again. The rows with show false and a rewritten
// text prove that clearing depends on the member being present, not on the notice being due.
TEST_F(DesktopConfigTest, LegacyNoticeAndClearTable) {
  struct Case {
    const char* name;
    std::string text;
    bool show;
    std::optional<std::string> after_clear;  // none: file left byte for byte
  };
  const std::vector<Case> cases = {
      {"enabled with url", R"({"remoteSidecar":{"enabled":true,"url":"ws://h:1"}})", true, "{}"},
      {"url a single blank", R"({"remoteSidecar":{"enabled":true,"url":" "}})", true, "{}"},
      {"url empty", R"({"remoteSidecar":{"enabled":true,"url":""}})", false, "{}"},
      {"enabled the string true", R"({"remoteSidecar":{"enabled":"true","url":"x"}})", false, "{}"},
      {"disabled", R"({"remoteSidecar":{"enabled":false,"url":"x"}})", false, "{}"},
      {"url not a string", R"({"remoteSidecar":{"enabled":true,"url":5}})", false, "{}"},
      {"member not an object", R"({"remoteSidecar":true,"b":[]})", false, "{\n  \"b\": []\n}"},
      {"sorted rewrite", R"({"zeta":1,"remoteSidecar":{"enabled":true,"url":"u"},"alpha":{"y":2,"x":"é"}})", true,
       "{\n  \"alpha\": {\n    \"x\": \"é\",\n    \"y\": 2\n  },\n  \"zeta\": 1\n}"},
      {"no legacy member", "{ \"zeta\": 1,\n\"alpha\": 2 }\n", false, std::nullopt},
      {"top-level array", R"([{"remoteSidecar":{"enabled":true,"url":"u"}}])", false, std::nullopt},
      {"top-level string", R"("remoteSidecar")", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts by overwriting the file, so no row depends on what the previous one left.
    put(c.text);
    auto status = check_legacy_remote_sidecar();
    // Has to be an ASSERT, since the next line dereferences the value.
    ASSERT_TRUE(status.ok()) << error_of(status);
    EXPECT_EQ(status.value->showNotice, c.show);

    EXPECT_EQ(clear_legacy_remote_sidecar(), std::nullopt);
    // With no expected rewrite, the original text is the expectation, which catches a needless
    // reformatting as well as lost data.
    EXPECT_EQ(testing::read_file(file), c.after_clear.value_or(c.text));
    EXPECT_FALSE(check_legacy_remote_sidecar().value->showNotice);
  }
  EXPECT_EQ(legacy_status_to_json({true}).dump(), R"({"showNotice":true})");
}

TEST_F(DesktopConfigTest, ClearKeepsTheFileMode) {
  put(R"({"remoteSidecar":{},"a":1})");
  // The mode is set after the file exists, so the test shows that replacing the file carries the
  // mode over.
  fs::permissions(file, fs::perms(0640));
  ASSERT_EQ(clear_legacy_remote_sidecar(), std::nullopt);
  EXPECT_EQ(testing::read_file(file), "{\n  \"a\": 1\n}");
  EXPECT_EQ(testing::file_mode(file), 0640u);
}

TEST_F(DesktopConfigTest, MissingFile) {
  EXPECT_FALSE(check_legacy_remote_sidecar().value->showNotice);
  EXPECT_EQ(clear_legacy_remote_sidecar(), std::nullopt);
  EXPECT_FALSE(fs::exists(file));
  // Neither checking nor clearing may create the settings folder as a side effect.
  EXPECT_FALSE(fs::exists(home.kova()));
  std::ostringstream log;
  get_desktop_config_at(file, log);
  EXPECT_EQ(log.str(), "");
}

TEST_F(DesktopConfigTest, ReadAndParseErrors) {
  put("{\"remoteSidecar\": ");
  std::string parse_err = error_of(check_legacy_remote_sidecar());
  // rfind with position 0 is a starts-with test. Only the prefix is pinned, leaving the JSON
  // parser free in its own wording.
  EXPECT_EQ(parse_err.rfind("failed to parse " + file.string() + ": ", 0), 0u) << parse_err;
  // Check and clear both load through read_desktop_json, so they must report the same text, and a
  // failed clear must leave the broken file alone.
  EXPECT_EQ(clear_legacy_remote_sidecar(), parse_err);
  EXPECT_EQ(testing::read_file(file), "{\"remoteSidecar\": ");
  std::ostringstream log;
  get_desktop_config_at(file, log);
  EXPECT_EQ(log.str().rfind("[desktop_config] parse error, using defaults: ", 0), 0u) << log.str();
  EXPECT_EQ(log.str().back(), '\n');

  // A complete value followed by other text is a parse error, not an empty object.
  put("{} trailing");
  EXPECT_NE(error_of(check_legacy_remote_sidecar()), "");

  fs::remove(file);
  // A directory under the file's name exists but cannot be read as a file, which takes the error
  // branch instead of the missing-file one.
  fs::create_directories(file);
  std::string want = "failed to read " + file.string() + ": " + file.string() + " is not a regular file";
  EXPECT_EQ(error_of(check_legacy_remote_sidecar()), want);
  EXPECT_EQ(clear_legacy_remote_sidecar(), want);
  // Empties the stream, which still holds the parse error logged earlier.
  log.str("");
  get_desktop_config_at(file, log);
  EXPECT_EQ(log.str(), "[desktop_config] read error: " + file.string() + " is not a regular file\n");
}

TEST_F(DesktopConfigTest, GetDesktopConfigShapes) {
  for (const char* text : {"{\"anything\": [1,2]}", "[]", " {} \n"}) {
    SCOPED_TRACE(text);
    put(text);
    std::ostringstream log;
    get_desktop_config_at(file, log);
    EXPECT_EQ(log.str(), "");
  }
  // These are all valid JSON; they fail in the shape check, yet are logged with the same "parse
  // error" prefix.
  for (const char* text : {"[1]", "\"x\"", "null"}) {
    SCOPED_TRACE(text);
    put(text);
    std::ostringstream log;
    get_desktop_config_at(file, log);
    EXPECT_EQ(log.str().rfind("[desktop_config] parse error, using defaults: ", 0), 0u) << log.str();
  }
  EXPECT_EQ(desktop_config_to_json(get_desktop_config()).dump(), "{}");
  EXPECT_EQ(desktop_config_from_json(nlohmann::json::parse(R"({"a":1})")), std::nullopt);
  EXPECT_EQ(desktop_config_from_json(nlohmann::json::array()), std::nullopt);
  EXPECT_EQ(desktop_config_from_json("x"), "invalid type: string \"x\", expected struct DesktopConfig");
}

TEST_F(DesktopConfigTest, SaveWritesExactlyEmptyObject) {
  put(R"({"remoteSidecar":{"enabled":true,"url":"ws://x"},"keep":1})");
  ASSERT_TRUE(check_legacy_remote_sidecar().value->showNotice);
  EXPECT_EQ(save_desktop_config({}), std::nullopt);
  // The save drops `keep` as well as the legacy member, because the old contents are not merged.
  EXPECT_EQ(testing::read_file(file), "{}");
  EXPECT_FALSE(check_legacy_remote_sidecar().value->showNotice);

  // Creates the folder and file when absent; malformed contents are overwritten.
  fs::remove_all(home.kova());
  EXPECT_EQ(save_desktop_config({}), std::nullopt);
  EXPECT_EQ(testing::read_file(file), "{}");
  EXPECT_EQ(testing::file_mode(home.kova()), 0700u);
  put("not json");
  EXPECT_EQ(save_desktop_config({}), std::nullopt);
  EXPECT_EQ(testing::read_file(file), "{}");

  // A directory in the file's place: the OS error's message.
  fs::remove(file);
  fs::create_directories(file / "x");
  auto err = save_desktop_config({});
  ASSERT_TRUE(err);
  // The wording comes from the system, so only its presence is checked.
  EXPECT_FALSE(err->empty());
  EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(DesktopConfigTest, WriteFailureLeavesTheFile) {
  const std::string old = R"({"keep":"a value long enough to pass the limit","remoteSidecar":1})";
  put(old);
  // A file-size limit makes the write fail even for root.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // By default SIGXFSZ ends the process. While it is ignored, an oversized write fails with an
  // error that the code can return.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  // Copying the saved limits keeps the hard limit as it was, so the soft limit can be raised again
  // afterwards.
  struct rlimit tiny = saved;
  // Eight bytes are too few for the rewritten text, which still contains the long `keep` value.
  tiny.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  auto err = clear_legacy_remote_sidecar();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  // Asserted only after the limit and handler are restored, because a failing ASSERT returns at
  // once and would leave them in force for later tests.
  ASSERT_TRUE(err);
  EXPECT_EQ(err->rfind("failed to write " + file.string() + ": ", 0), 0u) << *err;
  EXPECT_EQ(testing::read_file(file), old);
  // One entry in the folder means the failed write left no temporary file beside desktop.json.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.kova()), fs::directory_iterator()), 1);
}

TEST(DesktopConfigNoHomeTest, NoHomeDirectory) {
  std::ostringstream log;
  get_desktop_config_at(std::nullopt, log);
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(save_desktop_config_at(std::nullopt, {}), "no home dir");
  // Without a home directory the check simply answers no notice, whereas save and clear report an
  // error.
  EXPECT_FALSE(check_legacy_remote_sidecar_at(std::nullopt).value->showNotice);
  EXPECT_EQ(clear_legacy_remote_sidecar_at(std::nullopt), "no home dir");
  EXPECT_TRUE(check_accessibility_permission());
  EXPECT_TRUE(request_accessibility_permission());
}

TEST(ClipboardPathsTest, UriListToPaths) {
  // Five URIs give three paths: %20 becomes a blank, the https link and the file on another host
  // are dropped, localhost counts as local, and the byte %FF turns into the three bytes of U+FFFD.
  auto paths = clipboard_file_paths_from_uris(std::vector<std::string>{"file:///tmp/a%20b.txt", "https://example.com/x",
                                                                       "file://otherhost/share/f",
                                                                       "file://localhost/srv/x", "file:///tmp/bad%FF"});
  ASSERT_TRUE(paths.ok());
  EXPECT_EQ(*paths.value, (std::vector<std::string>{"/tmp/a b.txt", "/srv/x", "/tmp/bad\xEF\xBF\xBD"}));

  // Text only, or no local file: the not-available text.
  for (const auto& uris :
       {std::optional<std::vector<std::string>>{}, std::optional<std::vector<std::string>>{std::vector<std::string>{}},
        std::optional<std::vector<std::string>>{{"https://example.com"}}}) {
    auto r = clipboard_file_paths_from_uris(uris);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error, kClipboardNoFilesError);
  }
}

TEST(TrayTooltipTest, RecordingTooltip) {
  // The fake records each text it is given and returns whatever `fail` holds, so one object covers
  // both success and failure.
  struct Tray : TrayTooltipTarget {
    std::vector<std::string> set;
    Error fail;
    Error set_tooltip(const std::string& t) override {
      set.push_back(t);
      return fail;
    }
  } tray;
  EXPECT_EQ(set_global_voice_recording(nullptr, true), std::nullopt);
  EXPECT_EQ(set_global_voice_recording(&tray, true), std::nullopt);
  EXPECT_EQ(set_global_voice_recording(&tray, false), std::nullopt);
  // Exactly two entries: the call with a null tray set nothing.
  EXPECT_EQ(tray.set, (std::vector<std::string>{"Kovabox - Recording...", "Kovabox"}));
  tray.fail = "tray gone";
  EXPECT_EQ(set_global_voice_recording(&tray, true), "tray gone");
}

}  // namespace
}  // namespace kova::config
