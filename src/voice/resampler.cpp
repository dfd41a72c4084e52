/*
 * Turns mono float samples at a device's rate into 16 kHz by collecting them into 1024-sample
 * chunks and passing whole chunks through one libsoxr stream. feed() fills pending_, and
 * convert_chunk() empties it through scratch_ onto the end of the caller's vector. flush() ends a
 * recording, and reset() readies the same converter for the next. A 16 kHz device gets no
 * converter: feed() then copies its input straight through.
 */
#include "src/voice/resampler.h"

#include <soxr.h>

#include <cmath>

#include "src/voice/transcription_format.h"

namespace kova::voice {

Result<std::unique_ptr<Resampler>> Resampler::create(double device_rate) {
  using R = Result<std::unique_ptr<Resampler>>;
  // The negated comparison also refuses NaN, which compares false with everything; isfinite()
  // refuses infinity.
  if (!(device_rate > 0) || !std::isfinite(device_rate)) return R::failure("invalid device rate");
  std::unique_ptr<Resampler> r(new Resampler);
  r->rate_ = device_rate;
  r->pending_.reserve(kChunk);
  if (device_rate == kSampleRate) return R::success(std::move(r));
  soxr_error_t err = nullptr;
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  r->soxr_ = soxr_create(device_rate, kSampleRate, 1, &err, &io, &q, nullptr);
  if (err || !r->soxr_) return R::failure(std::string("resampler: ") + (err ? err : "cannot create"));
  // Enough room for one chunk's output at any rate down to 16 kHz, plus the filter's delay.
  r->scratch_.resize(static_cast<std::size_t>(std::ceil(kChunk * kSampleRate / device_rate)) + 4096);
  return R::success(std::move(r));
}

Resampler::~Resampler() {
  if (soxr_) soxr_delete(soxr_);
}

void Resampler::convert_chunk(std::vector<float>& out) {
  std::size_t done_in = 0, done_out = 0;
  soxr_error_t err =
      soxr_process(soxr_, pending_.data(), kChunk, &done_in, scratch_.data(), scratch_.size(), &done_out);
  // A failed call drops its chunk.
  if (!err) out.insert(out.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(done_out));
  pending_.clear();
}

void Resampler::feed(const float* samples, std::size_t n, std::vector<float>& out) {
  if (!soxr_) {
    out.insert(out.end(), samples, samples + n);
    return;
  }
  while (n > 0) {
    // pending_ is below kChunk here, since a full one is converted and cleared at once, so take is
    // at least 1 and the loop ends. With 100 pending, 1500 new samples split into 924, which
    // complete a chunk, and 576 left pending.
    std::size_t take = std::min(n, kChunk - pending_.size());
    pending_.insert(pending_.end(), samples, samples + take);
    samples += take;
    n -= take;
    if (pending_.size() == kChunk) convert_chunk(out);
  }
}

void Resampler::flush(std::vector<float>& out) {
  if (!soxr_) return;
  if (!pending_.empty()) {
    // convert_chunk() reads kChunk samples whatever pending_ holds, so a short rest must be filled
    // up first.
    pending_.resize(kChunk, 0.0f);
    convert_chunk(out);
  }
  for (;;) {  // input ends: what is still in the filter comes out
    std::size_t done_out = 0;
    if (soxr_process(soxr_, nullptr, 0, nullptr, scratch_.data(), scratch_.size(), &done_out) || done_out == 0) break;
    out.insert(out.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(done_out));
  }
}

void Resampler::reset() {
  pending_.clear();
  if (soxr_) soxr_clear(soxr_);
}

}  // namespace kova::voice
