// The shell's output on a full, non-blocking pipe that is read slowly: every
// line arrives whole and in order, whichever way it was written, also from
// several threads at once; a reader that is gone ends no writer.
#include "src/lib/log_output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <glib.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/lib/testing/test_support.h"

namespace kova {
namespace {

using kova::testing::SlowFullPipe;

// As the shell does before anything else.
class RoutedStdio : public ::testing::Environment {
 public:
  void SetUp() override { route_stdio_through_log_writer(); }
};
// The variable is there to make the registration run during static initialization, before main
// starts the tests. GoogleTest owns the environment and deletes it.
[[maybe_unused]] const auto* const routed = ::testing::AddGlobalTestEnvironment(new RoutedStdio);

// Splits captured output at its line breaks. A last line without one gets a visible marker, so a
// cut-off line fails the comparison instead of passing as whole.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line break>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Pads the line to exactly size bytes with a letter that changes with i, so neighbouring lines
// differ in their filling too: 0 gives a, 25 gives z, 26 gives a again.
std::string line_text(const std::string& tag, int i, std::size_t size) {
  std::string text = tag + " " + std::to_string(i) + " ";
  text.resize(size, static_cast<char>('a' + i % 26));
  return text;
}

struct Way {
  const char* name;
  int fd;
  std::size_t line_size;
  std::function<void(const std::string&)> write;
  // GLib's log lines start with a level and a time.
  bool prefixed = false;
  // Written with more than one call to an unbuffered stream: another thread's line may come between.
  bool in_pieces = false;
};

const std::vector<Way>& ways() {
  // Static, so the Way pointers the thread test collects stay valid after the call returns.
  static const std::vector<Way> all = {
      {"write_log_line", STDERR_FILENO, 200, [](const std::string& s) { write_log_line(STDERR_FILENO, s); }},
      {"write_log_line, longer than the pipe", STDERR_FILENO, 150000,
       [](const std::string& s) { write_log_line(STDERR_FILENO, s); }},
      {"fprintf stderr", STDERR_FILENO, 200, [](const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); }},
      {"fprintf stderr, longer than the pipe", STDERR_FILENO, 150000,
       [](const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); }},
      {"fputs stderr in pieces", STDERR_FILENO, 200,
       [](const std::string& s) {
         std::fputs(s.substr(0, 10).c_str(), stderr);
         std::fputs((s.substr(10) + "\n").c_str(), stderr);
       },
       false, true},
      {"printf stdout", STDOUT_FILENO, 200, [](const std::string& s) { std::printf("%s\n", s.c_str()); }},
      {"std::cerr in pieces", STDERR_FILENO, 200,
       [](const std::string& s) { std::cerr << s.substr(0, 10) << s.substr(10) << "\n"; }},
      {"std::clog", STDERR_FILENO, 200, [](const std::string& s) { std::clog << s << std::endl; }},
      {"std::cout", STDOUT_FILENO, 200, [](const std::string& s) { std::cout << s << '\n'
                                                                             << std::flush; }},
      {"g_printerr", STDERR_FILENO, 200, [](const std::string& s) { g_printerr("%s\n", s.c_str()); }},
      {"g_print", STDOUT_FILENO, 200, [](const std::string& s) { g_print("%s\n", s.c_str()); }},
      {"g_message", STDERR_FILENO, 200, [](const std::string& s) { g_message("%s", s.c_str()); }, true},
  };
  return all;
}

// Stops at the first difference, since one lost line would shift those after it. With prefixed
// set, the wanted text must be the end of the line, whatever comes before it. A failed ASSERT
// leaves this helper, not the calling test.
void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& want, bool prefixed,
                  const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (prefixed) {
      ASSERT_GE(got[i].size(), want[i].size()) << what << ", line " << i;
      ASSERT_EQ(got[i].substr(got[i].size() - want[i].size()), want[i]) << what << ", line " << i;
    } else {
      ASSERT_EQ(got[i], want[i]) << what << ", line " << i;
    }
  }
}

TEST(LogOutput, EveryWayOfWritingDeliversWholeLinesInOrderToAFullNonBlockingPipe) {
  for (const Way& way : ways()) {
    // Four lines of 150000 bytes make 600000 bytes and 2000 lines of 200 make 400000, both more
    // than the 65536 bytes a Linux pipe holds by default.
    const int count = way.line_size > 100000 ? 4 : 2000;
    std::vector<std::string> want;
    for (int i = 0; i < count; ++i) want.push_back(line_text(way.name, i, way.line_size));
    std::string out;
    {
      SlowFullPipe pipe(way.fd);
      for (const auto& s : want) way.write(s);
      out = pipe.finish();
    }
    expect_lines(lines_of(out), want, way.prefixed, way.name);
  }
}

TEST(LogOutput, LinesOfThreadsWritingAtOnceNeverMix) {
  std::vector<const Way*> writers;
  // The long-line entries use the same calls as their short twins, and this test sets its own
  // length of 300. std::cerr in pieces stays in, because its parts are gathered per thread before
  // they are written.
  for (const Way& way : ways())
    if (way.fd == STDERR_FILENO && way.line_size < 1000 && !way.in_pieces) writers.push_back(&way);
  constexpr int kCount = 500;
  std::string out;
  {
    SlowFullPipe pipe(STDERR_FILENO);
    std::vector<std::thread> threads;
    for (const Way* way : writers)
      threads.emplace_back([way] {
        for (int i = 0; i < kCount; ++i) way->write(line_text(way->name, i, 300));
      });
    // The writers are joined before the output is collected, so no line is still on its way by
    // then.
    for (auto& t : threads) t.join();
    out = pipe.finish();
  }
  auto got = lines_of(out);
  ASSERT_EQ(got.size(), writers.size() * kCount);
  for (const Way* way : writers) {
    std::vector<std::string> mine, want;
    const std::string tag = std::string(way->name) + " ";
    // Each way's lines must keep the order its thread wrote them in, while the mixing of different
    // ways is left open. The tag is searched for anywhere because prefixed lines have it further
    // in.
    for (const auto& line : got)
      if (line.find(tag) != std::string::npos) mine.push_back(line);
    for (int i = 0; i < kCount; ++i) want.push_back(line_text(way->name, i, 300));
    expect_lines(mine, want, way->prefixed, way->name);
  }
}

// Puts a pipe without a reader in the place of stderr and writes to it four times. The direct
// calls must report false, and the streams must stay usable.
TEST(LogOutput, AGoneReaderDropsTheLinesWithoutSigpipe) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  ::fcntl(p[1], F_SETFL, O_NONBLOCK);
  ::close(p[0]);
  std::fflush(nullptr);
  // The descriptor is swapped, not the stream: the routed writers hold the number 2 and so reach
  // the broken pipe unchanged.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(p[1], STDERR_FILENO);
  // SIGPIPE keeps its default action: were it raised, the test would end here.
  struct sigaction old {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, &old);
  const bool line_written = write_log_line(STDERR_FILENO, "nobody reads this");
  std::fprintf(stderr, "nor this\n");
  std::cerr << "nor this either" << std::endl;
  const bool raw_written = write_fully(p[1], "nor these bytes");
  ::sigaction(SIGPIPE, &old, nullptr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(p[1]);

  EXPECT_FALSE(line_written);
  EXPECT_FALSE(raw_written);
  sigset_t pending, mask;
  // A SIGPIPE raised while blocked would wait without ending the test, so the pending set and the
  // mask are each looked at.
  sigpending(&pending);
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "no SIGPIPE is left waiting";
  EXPECT_FALSE(sigismember(&mask, SIGPIPE)) << "SIGPIPE is blocked no longer";
  EXPECT_EQ(std::fprintf(stderr, "%s", ""), 0) << "stderr works on";
  // The error flag of a stream is sticky: had the failed write been reported to it, the flag would
  // still be set here.
  EXPECT_FALSE(std::ferror(stderr));
}

}  // namespace
}  // namespace kova
