/*
 * Checks the sample counts, the pitch and the state handling of the converter against generated
 * sine tones. Most cases push a tone through run(), which feeds it in pieces of a chosen size and
 * then flushes, so that piece sizes unlike the 1024-sample chunk are covered too.
 */
#include "src/voice/resampler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kova::voice {
namespace {

std::vector<float> tone(double rate, std::size_t n, double hz = 1000) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * i / rate));
  return v;
}

std::vector<float> run(Resampler& r, const std::vector<float>& in, std::size_t piece) {
  std::vector<float> out;
  for (std::size_t i = 0; i < in.size(); i += piece) r.feed(in.data() + i, std::min(piece, in.size() - i), out);
  r.flush(out);
  return out;
}

TEST(Resampler, SixteenKilohertzPassesThrough) {
  auto r = std::move(*Resampler::create(16000).value);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->converts());
  auto in = tone(16000, 12345);
  // Exact equality holds because samples at 16 kHz are copied, not filtered.
  EXPECT_EQ(run(*r, in, 480), in);
}

TEST(Resampler, FortyEightKilohertzCounts) {
  struct Case {
    std::size_t in;
    std::size_t piece;
  };
  // The inputs cover less than a chunk, exactly one, and many with a rest. 48000 samples pad to 47
  // chunks, or 48128 samples, so about 16043 come out.
  for (auto c : {Case{48000, 480}, Case{48000, 1024}, Case{1024, 100}, Case{1, 1}, Case{100000, 4096}}) {
    auto r = std::move(*Resampler::create(48000).value);
    ASSERT_TRUE(r);
    auto out = run(*r, tone(48000, c.in), c.piece);
    // The last chunk is padded to 1024 input frames: a third of that, give or take one.
    double padded = std::ceil(c.in / 1024.0) * 1024;
    EXPECT_NEAR(static_cast<double>(out.size()), padded / 3, 1.0) << c.in << " by " << c.piece;
  }
}

TEST(Resampler, ToneKeepsItsFrequency) {
  auto r = std::move(*Resampler::create(48000).value);
  auto out = run(*r, tone(48000, 48000), 512);
  int crossings = 0;
  // A sine changes sign twice a period, so 14000 samples at 16 kHz hold 875 periods of 1 kHz and
  // about 1750 crossings. The first thousand samples are left out to keep the filter's start out
  // of the count.
  for (std::size_t i = 1001; i < 15000; ++i) crossings += (out[i - 1] < 0) != (out[i] < 0);
  EXPECT_NEAR(crossings, 2 * 1000 * 14000 / 16000, 4);
}

TEST(Resampler, ResetLeavesNothingOfTheLastRecording) {
  auto r = std::move(*Resampler::create(44100).value);
  std::vector<float> loud = tone(44100, 3000), out;
  // Two chunks, 2048 samples, are converted here and 952 stay pending.
  r->feed(loud.data(), loud.size(), out);  // some still pending, some in the filter
  r->reset();
  out.clear();
  std::vector<float> silence(44100, 0.0f);
  r->feed(silence.data(), silence.size(), out);
  r->flush(out);
  ASSERT_FALSE(out.empty());
  for (float s : out) ASSERT_EQ(s, 0.0f);
}

TEST(Resampler, RefusesAZeroRate) {
  auto r = Resampler::create(0);
  EXPECT_FALSE(r);
  EXPECT_EQ(r.error, "invalid device rate");
}

}  // namespace
}  // namespace kova::voice
