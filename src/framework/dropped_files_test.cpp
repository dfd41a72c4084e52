/*
 * Runs the read_dropped_file command on real files in a temporary folder. The fixture routes
 * FakeApp's calls to a table holding only that command; each test records drops by hand through
 * dropped_files().remember, as no web view is there to do it, and then compares the whole answer
 * or error text.
 */
#include "src/framework/dropped_files.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "src/framework/commands.h"
#include "src/framework/dropped_file_commands.h"
#include "src/framework/testing/fake_app.h"
#include "src/lib/testing/test_support.h"

namespace kova::fw {
namespace {

namespace fs = std::filesystem;

std::string write(const fs::path& p, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are on file before
  // the path is returned.
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

class DroppedFileReads : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so the handler can use the table without capturing it and it outlives each test's
    // app.
    static const CommandTable table({dropped_file_commands()});
    Builder b;
    b.invoke_handler([](App& a, const Invocation& inv, Reply r) { return table.handle(a, inv, r); });
    b.apply_to(app, AppContext{});
  }
  kova::testing::TempDir dir;
  testing::FakeApp app;
};

TEST_F(DroppedFileReads, OnlyPathsDroppedOnTheCallingWindowAreRead) {
  const auto a = write(dir.path() / "a.txt", "hello");
  const auto other = write(dir.path() / "other.txt", "secret");
  app.dropped_files().remember("main", {a});
  auto r = app.call("read_dropped_file", {{"path", a}, {"maxBytes", 100}});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(*r.value, (ordered_json{{"size", 5}, {"data", "aGVsbG8="}}));
  EXPECT_EQ(app.call("read_dropped_file", {{"path", other}, {"maxBytes", 100}}).error, "not a dropped file: " + other);
  // Drops are kept by window label, so the notch may not read what was dropped on "main".
  EXPECT_EQ(app.call("read_dropped_file", {{"path", a}, {"maxBytes", 100}}, "notch").error, "not a dropped file: " + a);
  // The same file under another spelling is not what was dropped.
  const auto spelled = (dir.path() / "." / "a.txt").string();
  // Joining paths does not normalise them, so the "/./" stays in the text.
  EXPECT_EQ(app.call("read_dropped_file", {{"path", spelled}}).error, "not a dropped file: " + spelled);
}

TEST_F(DroppedFileReads, AFileOverTheLimitGivesItsSizeOnly) {
  struct Case {
    std::string bytes;
    std::uint32_t max;
    ordered_json answer;
  };
  // A file of exactly the limit is still read; one byte more leaves `data` out. The length 3 is
  // given because the string would otherwise end at its leading zero byte.
  const Case cases[] = {
      {"", 10, {{"size", 0}, {"data", ""}}},
      {"12345", 5, {{"size", 5}, {"data", "MTIzNDU="}}},
      {"123456", 5, {{"size", 6}}},
      {std::string("\0\xff\x01", 3), 3, {{"size", 3}, {"data", "AP8B"}}},
  };
  int i = 0;
  for (const auto& c : cases) {
    const auto p = write(dir.path() / ("f" + std::to_string(i++)), c.bytes);
    app.dropped_files().remember("main", {p});
    auto r = app.call("read_dropped_file", {{"path", p}, {"maxBytes", c.max}});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(*r.value, c.answer) << c.bytes;
  }
}

TEST_F(DroppedFileReads, FoldersFifosAndMissingFilesAreRefused) {
  const auto folder = (dir.path() / "folder").string();
  fs::create_directory(folder);
  const auto fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto gone = (dir.path() / "gone").string();
  // All three are remembered, so the refusals below come from the reading and not from the check
  // of dropped paths.
  app.dropped_files().remember("main", {folder, fifo, gone});
  EXPECT_EQ(app.call("read_dropped_file", {{"path", folder}}).error, "not a regular file: " + folder);
  // Refused at once: no writer ever opens it.
  EXPECT_EQ(app.call("read_dropped_file", {{"path", fifo}}).error, "not a regular file: " + fifo);
  EXPECT_EQ(app.call("read_dropped_file", {{"path", gone}}).error,
            "failed to read " + gone + ": No such file or directory");
}

TEST_F(DroppedFileReads, OnlyTheLatestDropsAreKept) {
  std::vector<std::string> paths;
  // The `<=` makes nine drops, d0 to d8, one more than is kept: d0 is forgotten and d1 to d8 can
  // still be read.
  for (std::size_t i = 0; i <= DroppedFiles::kDropsKept; i++) {
    paths.push_back(write(dir.path() / ("d" + std::to_string(i)), "x"));
    app.dropped_files().remember("main", {paths.back()});
  }
  EXPECT_EQ(app.call("read_dropped_file", {{"path", paths.front()}}).error, "not a dropped file: " + paths.front());
  for (std::size_t i = 1; i < paths.size(); i++) EXPECT_TRUE(app.call("read_dropped_file", {{"path", paths[i]}}).ok());
}

}  // namespace
}  // namespace kova::fw
