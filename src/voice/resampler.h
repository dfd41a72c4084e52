#pragma once
// Device-rate mono samples to 16 kHz, converted in fixed 1024-frame input chunks (libsoxr).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/lib/result.h"

struct soxr;

namespace kova::voice {

class Resampler {
 public:
  static constexpr std::size_t kChunk = 1024;
  // The error text when the converter cannot be made.
  static Result<std::unique_ptr<Resampler>> create(double device_rate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Appends the 16 kHz output of `n` device-rate samples to `out`.
  void feed(const float* samples, std::size_t n, std::vector<float>& out);
  // Converts what is pending (padded with zeros to a whole chunk) and drains the filter's delay.
  void flush(std::vector<float>& out);
  // Forgets pending input and the filter's state: nothing of one recording reaches the next.
  void reset();
  bool converts() const { return soxr_ != nullptr; }

 private:
  Resampler() = default;
  void convert_chunk(std::vector<float>& out);
  double rate_ = 16000;
  soxr* soxr_ = nullptr;
  std::vector<float> pending_;
  std::vector<float> scratch_;
};

}  // namespace kova::voice
