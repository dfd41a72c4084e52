// The dictation's 48 kHz to 16 kHz conversion (fixed 1024-frame chunks fed in 10 ms device
// buffers) against libsoxr's one-shot conversion of the same audio, in the same run.
//
//   voice_resampler_bench [--seconds S] [--runs N]
#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/voice/resampler.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  double seconds = 60;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
  }
  const double rate = 48000;
  std::vector<float> in(static_cast<std::size_t>(seconds * rate));
  // Both tones lie below 8 kHz, the highest frequency a 16 kHz output can hold, so the conversion
  // keeps them.
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * i / rate) + 0.1 * std::sin(2 * M_PI * 3000 * i / rate));

  double best_ours = 1e9, best_oneshot = 1e9;
  std::size_t ours_out = 0, oneshot_out = 0;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    // The resampler is created inside the timed span, as soxr_oneshot sets up its own converter in
    // each call too.
    auto rs = std::move(*kova::voice::Resampler::create(rate).value);
    std::vector<float> out;
    // The output is a third of the input, and the extra 4096 samples keep the vector from growing
    // while it is timed. For 60 s that is 960,000 + 4096.
    out.reserve(in.size() / 3 + 4096);
    // 480 frames are 10 ms at 48 kHz. The last buffer is cut to what is left: 1000 frames go in as
    // 480, 480 and 40.
    for (std::size_t i = 0; i < in.size(); i += 480)
      rs->feed(in.data() + i, std::min<std::size_t>(480, in.size() - i), out);
    // Without the flush, the samples still held inside the resampler would be missing from the
    // count.
    rs->flush(out);
    best_ours = std::min(best_ours, std::chrono::duration<double>(Clock::now() - t0).count());
    ours_out = out.size();

    t0 = Clock::now();
    // This buffer is allocated within the timed span, as the chunked side's is.
    std::vector<float> ref(in.size() / 3 + 16);
    std::size_t done = 0;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    // One channel of float samples in and out. done receives the number of samples written, which
    // may be less than the buffer holds; the count of input consumed is not asked for.
    soxr_oneshot(rate, 16000, 1, in.data(), in.size(), nullptr, ref.data(), ref.size(), &done, &io, &q, nullptr);
    best_oneshot = std::min(best_oneshot, std::chrono::duration<double>(Clock::now() - t0).count());
    oneshot_out = done;
  }
  std::printf("audio: %.0f s at 48 kHz, best of %d runs\n", seconds, runs);
  std::printf("chunked resampler: %.1f ms (%zu samples out), %.0f x real time\n", best_ours * 1e3, ours_out,
              seconds / best_ours);
  std::printf("soxr_oneshot:      %.1f ms (%zu samples out), %.0f x real time\n", best_oneshot * 1e3, oneshot_out,
              seconds / best_oneshot);
  // Both figures are better when higher. With 20 ms here against 18 ms for the one-shot call, the
  // speed is 0.90 x, and 60 s of audio in 20 ms is 3000 x real time.
  std::printf("speed against soxr_oneshot: %.2f x (goal >= 0.8); real time: %.0f x (goal >= 500)\n",
              best_oneshot / best_ours, seconds / best_ours);
  return 0;
}
