// The supervisor's log lines reach a stderr that the sidecar's runtime made
// non-blocking and whose reader falls behind: none is dropped or cut.
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/lib/testing/test_support.h"
#include "src/sidecar/sidecar_internal.h"
#include "src/sidecar/sidecar_supervisor.h"

namespace kova::sidecar {
namespace {

TEST(SupervisorLog, LinesOfTwoThreadsAllArriveWholeThroughAFullNonBlockingStderr) {
  const SidecarHost host;  // no log hook: the lines go to stderr
  constexpr int kCount = 1000;
  auto line = [](char who, int i) { return std::string(1, who) + " " + std::to_string(i) + std::string(150, who); };
  std::string out;
  {
    kova::testing::SlowFullPipe pipe(STDERR_FILENO);
    // As the main thread and the watchdog do.
    std::thread other([&] {
      for (int i = 0; i < kCount; ++i) detail::log_line(host, line('w', i));
    });
    for (int i = 0; i < kCount; ++i) detail::log_line(host, line('m', i));
    other.join();
    out = pipe.finish();
  }
  std::vector<std::string> lines[2];
  std::size_t start = 0;
  while (start < out.size()) {
    auto end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string l = out.substr(start, end - start);
    lines[l.rfind('w', 0) == 0 ? 1 : 0].push_back(l);
    start = end + 1;
  }
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(lines[t].size(), static_cast<std::size_t>(kCount)) << "thread " << t;
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(lines[t][i], line(t ? 'w' : 'm', i)) << "thread " << t;
  }
}

}  // namespace
}  // namespace kova::sidecar
