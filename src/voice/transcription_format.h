#pragma once
// What the transcription client writes and reads: the WAV file, the request frame and the
// classification of incoming frames. No I/O here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kova::voice {

inline constexpr int kSampleRate = 16000;

// One recorded sample as a signed 16-bit value: x * 32767 clamped and truncated; NaN is 0.
std::int16_t pcm16_of(float x);

// A 16 kHz mono 16-bit WAV file: 44-byte header, then the samples.
std::string encode_wav(const std::vector<float>& samples);
// Standard alphabet, padded, no line breaks.
std::string base64_encode(std::string_view bytes);
std::string encode_wav_base64(const std::vector<float>& samples);

// "rv_" and the next value of the process-wide counter (1 first).
std::string next_transcription_request_id();

// Compact JSON, keys in the order channel, id, kind, params{audio, mimeType, sendMode}.
std::string transcribe_request_frame(const std::string& id, std::string_view audio_base64,
                                     const std::string& mime_type);

// What one incoming text frame means for the request `id`.
struct FrameVerdict {
  // Skip: not this request's answer. Invalid: not JSON. Transcript / Failure: the matching response.
  enum class Kind { Skip, Invalid, Transcript, Failure } kind = Kind::Skip;
  std::string text;  // the transcript or the failure text
};
FrameVerdict classify_frame(std::string_view text, const std::string& id);

// Failure texts of the client.
inline constexpr const char* kCancelled = "cancelled";
inline constexpr const char* kTranscriptionTimeout = "transcription timeout (120s)";
inline constexpr const char* kClosedUnexpectedly = "ws closed unexpectedly";
inline constexpr const char* kUnexpectedFormat = "unexpected response format";

}  // namespace kova::voice
