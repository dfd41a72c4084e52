// Reading a page's event message with many keys, against a plain unordered parse of the same text.
// Both grow linearly with the key count, so the ratio stays flat from 8,000 to 80,000 keys.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "src/framework/page_message.h"

namespace {

template <typename F>
double median_ms(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

std::string message_with_keys(int keys) {
  std::string m = R"({"key":"k","id":1,"cmd":"plugin:event|emit","args":{"event":"e","payload":{)";
  for (int i = 0; i < keys; ++i) m += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return m + "}}}";
}

}  // namespace

int main() {
  for (int keys : {8000, 80000}) {
    const std::string m = message_with_keys(keys);
    double ours = median_ms(5, [&] {
      auto call = kova::fw::read_page_message(m, "k", "main");
      if (!call || call->refusal) std::abort();
    });
    double plain = median_ms(5, [&] { [[maybe_unused]] const auto parsed = kova::json::parse(m); });
    std::printf("event message, %d payload keys: %.1f ms, plain parse %.1f ms, ratio %.2f\n", keys, ours, plain,
                ours / plain);
  }
  // What the main loop pays at most now: a message up to 64 KiB is read there, larger ones off it
  // (up to the cap); before, a message of the cap's size or far more was read there whole.
  const auto with_bytes = [](std::size_t bytes) {
    std::string m = R"({"key":"k","id":1,"cmd":"plugin:event|emit","args":{"event":"e","payload":{)";
    for (int i = 0; m.size() + 24 < bytes; ++i)
      m += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return m + "}}}";
  };
  const std::string inline_max = with_bytes(64u << 10), cap = with_bytes(kova::fw::kMaxPageMessage - 64);
  double small = median_ms(9, [&] { (void)kova::fw::read_page_message(inline_max, "k", "main"); });
  double whole = median_ms(5, [&] { (void)kova::fw::read_page_message(cap, "k", "main"); });
  std::printf(
      "main loop per message: at most %.1f ms (64 KiB read there), a cap-size message (%zu bytes) read "
      "there would take %.1f ms, ratio %.1f\n",
      small, cap.size(), whole, whole / small);
  return 0;
}
