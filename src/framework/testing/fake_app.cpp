/*
 * Sends one command through dispatch and turns the reply, which comes by callback, into a return
 * value. `call` blocks until the reply is there, or gives a failure after ten seconds.
 */
#include "src/framework/testing/fake_app.h"

#include <condition_variable>
#include <mutex>

namespace kova::fw::testing {

Outcome FakeApp::call(const std::string& cmd, json args, const std::string& label, bool bytes, bool local) {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Outcome> got;
  Invocation inv;
  inv.command = cmd;
  inv.args = std::move(args);
  inv.window_label = label;
  inv.bytes_payload = bytes;
  inv.local_page = local;
  dispatch(inv, Reply([&](const Outcome& o) {
             std::lock_guard<std::mutex> lock(mu);
             got = o;
             // Notifying under the lock keeps `call` from returning, and so destroying `cv`,
             // before notify_all is done.
             cv.notify_all();
           }));
  std::unique_lock<std::mutex> lock(mu);
  // The predicate also catches a reply given inside dispatch, before this wait began.
  cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.has_value(); });
  return got.value_or(Outcome::failure("<no reply>"));
}

}  // namespace kova::fw::testing
