/*
 * Turns recorded samples into the Base64 WAV text of a speech.transcribe request and sorts the
 * frames that come back. Floats become 16-bit PCM behind a WAV header, then Base64, which is
 * spliced into a hand-built JSON frame under a fresh request id. classify_frame matches answers by
 * that same id, so the caller keeps it from building the request until the answer arrives. The
 * request counter is the state shared between calls; it is atomic, so concurrent transcriptions
 * draw distinct ids.
 */
#include "src/voice/transcription_format.h"

#include <sodium.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "src/lib/json_util.h"

namespace kova::voice {

namespace {

// Little-endian, as WAV requires, whatever the host's byte order. The bytes are overwritten in
// place, so `out` must already reach past `at` + 3.
void put_u32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_u16(std::string& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<char>(v & 0xff);
  out[at + 1] = static_cast<char>(v >> 8);
}

std::atomic<std::uint64_t> g_request_counter{1};

}  // namespace

// NaN is tested first because it compares false with both bounds and would reach the integer cast,
// which is undefined for it. Truncation is toward zero: 0.5 gives 16383.5 and so 16383, -1.0 gives
// -32767, and -2.0 is clamped to -32768.
std::int16_t pcm16_of(float x) {
  if (std::isnan(x)) return 0;
  double v = static_cast<double>(x) * 32767.0;
  if (v > 32767.0) v = 32767.0;
  if (v < -32768.0) v = -32768.0;
  return static_cast<std::int16_t>(std::trunc(v));
}

std::string encode_wav(const std::vector<float>& samples) {
  const std::uint32_t data_size = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out(44 + samples.size() * 2, '\0');
  std::memcpy(out.data(), "RIFF", 4);
  // The RIFF size leaves out its own 8-byte preamble, hence 44 - 8 = 36 plus the data: 16000
  // samples make 32000 data bytes and 32036 here.
  put_u32(out, 4, 36 + data_size);
  std::memcpy(out.data() + 8, "WAVEfmt ", 8);
  put_u32(out, 16, 16);
  put_u16(out, 20, 1);
  put_u16(out, 22, 1);
  put_u32(out, 24, kSampleRate);
  put_u32(out, 28, kSampleRate * 2);
  put_u16(out, 32, 2);
  put_u16(out, 34, 16);
  std::memcpy(out.data() + 36, "data", 4);
  put_u32(out, 40, data_size);
  std::size_t at = 44;
  for (float s : samples) {
    put_u16(out, at, static_cast<std::uint16_t>(pcm16_of(s)));
    at += 2;
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string encode_wav_base64(const std::vector<float>& samples) { return base64_encode(encode_wav(samples)); }

std::string next_transcription_request_id() { return "rv_" + std::to_string(g_request_counter.fetch_add(1)); }

std::string transcribe_request_frame(const std::string& id, std::string_view audio_base64,
                                     const std::string& mime_type) {
  // Written by hand: the audio is the bulk of the frame and needs no escaping (Base64).
  std::string head = "{\"channel\":\"speech.transcribe\",\"id\":" + nlohmann::json(id).dump() +
                     ",\"kind\":\"request\",\"params\":{\"audio\":\"";
  std::string tail = "\",\"mimeType\":" + nlohmann::json(mime_type).dump() + ",\"sendMode\":\"edit\"}}";
  std::string out;
  out.reserve(head.size() + audio_base64.size() + tail.size());
  out += head;
  out += audio_base64;
  out += tail;
  return out;
}

FrameVerdict classify_frame(std::string_view text, const std::string& id) {
  if (json_nesting_exceeds(text)) {
    // Deeper than we build values for, so not an answer of ours; JSON all the same, and skipped
    // like any other frame. Checked without building it.
    try {
      [[maybe_unused]] const auto skipped = nlohmann::json::parse(
          text.begin(), text.end(), [](int, nlohmann::json::parse_event_t, nlohmann::json&) { return false; });
    } catch (const nlohmann::json::exception& e) {
      return {FrameVerdict::Kind::Invalid, std::string("json parse: ") + e.what()};
    }
    return {};
  }
  nlohmann::json j;
  if (auto err = parse_json(text, j)) return {FrameVerdict::Kind::Invalid, "json parse: " + *err};
  if (!j.is_object()) return {};
  auto kind = j.find("kind");
  auto fid = j.find("id");
  if (kind == j.end() || !kind->is_string() || *kind != "response") return {};
  if (fid == j.end() || !fid->is_string() || *fid != id) return {};
  // A string error wins even beside a result; a null one falls through, so an empty transcript
  // still counts as success.
  if (auto err = j.find("error"); err != j.end() && err->is_string())
    return {FrameVerdict::Kind::Failure, err->get<std::string>()};
  if (auto res = j.find("result"); res != j.end() && res->is_object()) {
    if (auto t = res->find("text"); t != res->end() && t->is_string())
      return {FrameVerdict::Kind::Transcript, t->get<std::string>()};
  }
  // The id matched, so this is a failure at once; skipping it would leave the caller waiting for
  // its deadline.
  return {FrameVerdict::Kind::Failure, kUnexpectedFormat};
}

}  // namespace kova::voice
