/*
 * Holds the readers of config.json to their rules, using real files in a temporary home. The
 * telemetry cases go through the text parser and the file loader alike, so both must agree.
 * Further tests replace the file with other kinds of file system entry and check the two updater
 * keys with their defaults. The load functions take no path and read afresh, so rewriting
 * config.json under the TempHome is enough to change their next answer.
 */
#include "src/config/kova_config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "src/lib/testing/test_support.h"

namespace kova::config {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// Fills the fields in declaration order: crash_reports, then anon_id. Leaving the argument out
// means no id at all, which compares unequal to off("") with an empty one.
TelemetryConfig on(std::optional<std::string> id = std::nullopt) { return {true, std::move(id)}; }
TelemetryConfig off(std::optional<std::string> id = std::nullopt) { return {false, std::move(id)}; }

// One input and its expected result. A want of nullopt covers both a refused text and an absent
// section, since the reader does not tell them apart.
struct Case {
  const char* name;
  std::string text;
  std::optional<TelemetryConfig> want;
};

// Puts nested arrays under an unrelated key, ahead of a valid telemetry section, so the reader
// must get through the nesting first. deep(2) gives
// {"other":[[]],"telemetry":{"crash_reports":true}}. The top object is a level too: deep(126)
// reaches 127 levels and passes, deep(128) reaches 129 and fails.
std::string deep(int levels) {
  return "{\"other\":" + std::string(levels, '[') + std::string(levels, ']') +
         ",\"telemetry\":{\"crash_reports\":true}}";
}

// The whole input table of the reader, run through the real file.
TEST(KovaConfigTest, TelemetryInputTable) {
  const std::vector<Case> cases = {
      {"empty object", "{}", std::nullopt},
      {"telemetry null", R"({"telemetry":null})", std::nullopt},
      {"telemetry empty", R"({"telemetry":{}})", off()},
      {"crash reports only", R"({"telemetry":{"crash_reports":true}})", on()},
      {"both fields", R"({"telemetry":{"crash_reports":true,"anon_id":"abc-123"}})", on("abc-123")},
      {"empty anon id stays empty", R"({"telemetry":{"crash_reports":false,"anon_id":""}})", off("")},
      {"anon id null", R"({"telemetry":{"anon_id":null,"crash_reports":true}})", on()},
      {"escaped anon id", R"({"telemetry":{"anon_id":"a\u0062\n"}})", off("ab\n")},
      {"crash reports null", R"({"telemetry":{"crash_reports":null}})", std::nullopt},
      {"crash reports string", R"({"telemetry":{"crash_reports":"true"}})", std::nullopt},
      {"crash reports number", R"({"telemetry":{"crash_reports":1}})", std::nullopt},
      {"crash reports object", R"({"telemetry":{"crash_reports":{}}})", std::nullopt},
      {"anon id number", R"({"telemetry":{"anon_id":5}})", std::nullopt},
      {"anon id array", R"({"telemetry":{"anon_id":["x"]}})", std::nullopt},
      {"telemetry string", R"({"telemetry":"on"})", std::nullopt},
      {"telemetry number", R"({"telemetry":1})", std::nullopt},
      {"telemetry array", R"({"telemetry":[true,"id"]})", std::nullopt},
      {"duplicate telemetry", R"({"telemetry":{"crash_reports":true},"telemetry":{"crash_reports":true}})",
       std::nullopt},
      {"duplicate telemetry after null", R"({"telemetry":null,"telemetry":{"crash_reports":true}})", std::nullopt},
      {"duplicate crash reports", R"({"telemetry":{"crash_reports":true,"crash_reports":true}})", std::nullopt},
      {"duplicate anon id", R"({"telemetry":{"anon_id":null,"anon_id":"x"}})", std::nullopt},
      {"other keys repeat freely",
       R"({"a":1,"a":2,"telemetry":{"x":1,"x":[1,{"crash_reports":5}],"crash_reports":true}})", on()},
      {"other keys everywhere",
       R"({"updateChannel":"beta","networkEnvironment":"cn","providers":{"telemetry":5,"list":[1,2.5e3,null,"s"]},)"
       R"("telemetry":{"crash_reports":true,"anon_id":"u1","extra":{"deep":[{}]}},"z":false})",
       on("u1")},
      {"nested telemetry key is another key", R"({"x":{"telemetry":{"crash_reports":true}}})", std::nullopt},
      {"letter case differs", R"({"Telemetry":{"crash_reports":true}})", std::nullopt},
      {"whitespace around", " \t\r\n{\"telemetry\":{\"crash_reports\":true}}\n\n\r\n\t ", on()},
      {"byte-order mark", "\xEF\xBB\xBF{\"telemetry\":{\"crash_reports\":true}}", std::nullopt},
      {"second value", R"({"telemetry":{"crash_reports":true}} {})", std::nullopt},
      {"trailing characters", R"({"telemetry":{"crash_reports":true}}x)", std::nullopt},
      {"trailing comma", R"({"telemetry":{"crash_reports":true},})", std::nullopt},
      {"comment", "{/* c */\"telemetry\":{\"crash_reports\":true}}", std::nullopt},
      {"malformed other value", R"({"x":tru,"telemetry":{"crash_reports":true}})", std::nullopt},
      {"empty file", "", std::nullopt},
      {"whitespace only", "  \n", std::nullopt},
      {"array document", R"([{"crash_reports":true}])", std::nullopt},
      {"string document", R"("telemetry")", std::nullopt},
      {"half-written file", R"({"telemetry":{"crash_reports":tr)", std::nullopt},
      {"invalid UTF-8 in another key", "{\"x\":\"\xFF\",\"telemetry\":{\"crash_reports\":true}}", std::nullopt},
      {"nesting 126 levels below the top", deep(126), on()},
      {"nesting deeper than 128", deep(128), std::nullopt},
      {"very deep nesting", deep(100000), std::nullopt},
  };

  // One home serves the whole table; each case overwrites the same config.json.
  TempHome home;
  fs::path path = home.kova() / "config.json";
  for (const auto& c : cases) {
    // Adds the case name to a failure message, as the expectations below are shared by the whole
    // table.
    SCOPED_TRACE(c.name);
    testing::write_file(path, c.text);
    // The parser and the loader get the same text, so reading through a file must not change the
    // result, not even for an empty file.
    EXPECT_EQ(parse_telemetry_config(c.text), c.want);
    EXPECT_EQ(load_telemetry_config(), c.want);
  }
}

// Walks one path through several kinds of entry. Each is removed before the next is made, because
// mkfifo and create_symlink fail on a name that exists.
TEST(KovaConfigTest, FileProblemsGiveNone) {
  TempHome home;
  fs::path path = home.kova() / "config.json";
  EXPECT_EQ(load_telemetry_config(), std::nullopt);  // no file, no folder

  // This also creates the parent folder, which the mkfifo below needs; the remove afterwards takes
  // away the config.json directory alone.
  fs::create_directories(path);  // a directory in its place
  EXPECT_EQ(load_telemetry_config(), std::nullopt);
  fs::remove(path);

  // Opening a FIFO for reading normally waits for a writer. None exists here, so a plain blocking
  // open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);  // must not block
  EXPECT_EQ(load_telemetry_config(), std::nullopt);
  // The updater reader meets the same FIFO and must come back with its default.
  EXPECT_EQ(read_config_update_channel(), "stable");
  fs::remove(path);

  // A dotfile manager's link is followed for this read (the shell never writes the file).
  fs::path real = home.path() / "elsewhere.json";
  testing::write_file(real, R"({"telemetry":{"crash_reports":true},"updateChannel":"beta"})");
  fs::create_symlink(real, path);
  auto linked = load_telemetry_config();
  ASSERT_TRUE(linked);
  EXPECT_TRUE(linked->crash_reports);
  EXPECT_EQ(read_config_update_channel(), "beta");
  // Removes the link itself; its target elsewhere.json stays.
  fs::remove(path);

  fs::create_symlink(home.path() / "nowhere.json", path);  // a link to nothing
  EXPECT_EQ(load_telemetry_config(), std::nullopt);
  fs::remove(path);
  fs::path fifo = home.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The file type has to be judged after following the link: a look at the link alone would not
  // reveal the FIFO behind it.
  fs::create_symlink(fifo, path);  // a link to a FIFO must not block either
  EXPECT_EQ(load_telemetry_config(), std::nullopt);
}

// Covers the mapping from raw strings to the values the updater uses, first without a file and
// then for each text.
TEST(KovaConfigTest, UpdaterKeys) {
  struct StringCase {
    std::string text;
    std::string channel, environment;
  };
  // Values are compared exactly: " beta" is not trimmed and "CN" is not lowered, so both fall to
  // their defaults. A repeated updateChannel takes the last value, whereas a repeated telemetry
  // key voids that section. Trailing text after the object loses both strings.
  const std::vector<StringCase> cases = {
      {R"({"updateChannel":"beta","networkEnvironment":"cn"})", "beta", "cn"},
      {R"({"updateChannel":"alpha","networkEnvironment":"global"})", "beta", "global"},
      {R"({"updateChannel":"stable"})", "stable", "global"},
      {R"({"updateChannel":" beta","networkEnvironment":"CN"})", "stable", "global"},
      {R"({"updateChannel":1,"networkEnvironment":null})", "stable", "global"},
      {R"({"updateChannel":"stable","updateChannel":"beta"})", "beta", "global"},
      {R"({"updateChannel":"beta"} x)", "stable", "global"},
      {R"(["beta"])", "stable", "global"},
      // A bad telemetry section does not hide the updater's keys.
      {R"({"telemetry":5,"updateChannel":"beta"})", "beta", "global"},
  };
  TempHome home;
  // No config.json has been written yet, so these are the defaults for a missing file.
  EXPECT_EQ(read_config_update_channel(), "stable");
  EXPECT_EQ(read_network_environment(), "global");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::write_file(home.kova() / "config.json", c.text);
    EXPECT_EQ(read_config_update_channel(), c.channel);
    EXPECT_EQ(read_network_environment(), c.environment);
  }

  testing::write_file(
      home.kova() / "config.json",
      R"({"telemetry":{"crash_reports":true,"anon_id":"q"},"updateChannel":"x","networkEnvironment":"cn"})");
  // The record keeps raw strings: updateChannel stays "x" here, though read_config_update_channel
  // would turn it into "stable".
  PartialKovaConfig want{on("q"), "x", "cn"};
  EXPECT_EQ(load_partial_kova_config(), want);
}

}  // namespace
}  // namespace kova::config
