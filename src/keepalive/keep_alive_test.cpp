#include "src/keepalive/keep_alive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <sstream>
#include <thread>

namespace kova::keepalive {
namespace {

constexpr const char* kSkipped = "[keepalive] power throttling opt-out skipped: not available on this platform\n";

// An inhibitor that answers only when the test lets it.
class SlowInhibitor final : public PowerInhibitor {
 public:
  Result<std::string> inhibit() override {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return answer; });
    return Result<std::string>::success("a slow bus");
  }
  void uninhibit() override { ++uninhibits; }
  std::mutex m;
  std::condition_variable cv;
  bool answer = false;
  std::atomic<int> uninhibits{0};
};

// The start-up takes the request and goes on: a slow bus never holds it up,
// and a release while the answer is on its way still gives a grant back.
TEST(KeepAliveTest, AcquireReturnsAtOnceAndReleaseWaitsForTheAnswer) {
  std::ostringstream log;
  auto slow = std::make_unique<SlowInhibitor>();
  SlowInhibitor* s = slow.get();
  KeepAliveState keep(std::move(slow), log);
  keep.acquire();  // returns although the bus has not answered
  EXPECT_FALSE(keep.active());
  keep.acquire();  // one request on its way: no second one
  std::thread answer([s] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(s->m);
    s->answer = true;
    s->cv.notify_all();
  });
  keep.release();
  answer.join();
  EXPECT_FALSE(keep.active());
  EXPECT_EQ(s->uninhibits.load(), 1);
  EXPECT_EQ(log.str(), std::string(kSkipped) + "[keepalive] system idle sleep blocked via a slow bus\n" +
                           "[keepalive] keep-alive released\n");
}

}  // namespace
}  // namespace kova::keepalive
