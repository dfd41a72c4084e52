/*
 * Pins the exact bytes and texts of the transcription format: the WAV file, its base64 form, the
 * request JSON, the request ids and the verdict on incoming frames. Expected values are mostly
 * written out as literals, so a change in the wire format shows up as a failure. Two small readers
 * decode numbers from the WAV bytes. The tests stand apart from one another, except that the id
 * counter lives as long as the process.
 */
#include "src/voice/transcription_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

namespace kova::voice {
namespace {

// Starts at the highest byte and shifts down to `at`, so the bytes 80 3E 00 00 read as 0x3E80,
// which is 16000. The cast to unsigned char keeps bytes from 0x80 up from spreading their sign
// into the upper bits.
std::uint32_t u32_at(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
std::uint16_t u16_at(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

TEST(Wav, HeaderBytes) {
  // With no samples the header must still be complete; 8000 samples make the sizes need more than
  // one byte.
  for (std::size_t n : {0u, 1u, 8000u}) {
    std::string w = encode_wav(std::vector<float>(n, 0.25f));
    ASSERT_EQ(w.size(), 44 + 2 * n);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own eight leading bytes: 44 + 2n - 8.
    EXPECT_EQ(u32_at(w, 4), 36 + 2 * n);
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(w, 16), 16u);
    EXPECT_EQ(u16_at(w, 20), 1);
    EXPECT_EQ(u16_at(w, 22), 1);
    EXPECT_EQ(u32_at(w, 24), 16000u);
    EXPECT_EQ(u32_at(w, 28), 32000u);
    EXPECT_EQ(u16_at(w, 32), 2);
    EXPECT_EQ(u16_at(w, 34), 16);
    EXPECT_EQ(w.substr(36, 4), "data");
    EXPECT_EQ(u32_at(w, 40), 2 * n);
  }
}

TEST(Wav, SampleEdgeValues) {
  // The scale is 32767 both ways, so -1 gives -32767 and only values beyond it reach -32768 by
  // clamping. Truncation goes toward zero: 0.99999 scales to about 32766.67 and gives 32766.
  const std::pair<float, std::int16_t> cases[] = {
      {1.0f, 32767},
      {-1.0f, -32767},
      {1.5f, 32767},
      {-1.5f, -32768},
      {0.99999f, 32766},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {0.0f, 0},
      {-0.00001f, 0},
      {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32768},
  };
  std::vector<float> samples;
  for (auto [x, v] : cases) {
    EXPECT_EQ(pcm16_of(x), v) << x;
    samples.push_back(x);
  }
  std::string w = encode_wav(samples);
  for (std::size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(w, 44 + 2 * i)), cases[i].second) << i;
}

TEST(Base64, StandardPaddedAlphabet) {
  // Input lengths 0 to 4 cover each padding case; the last entry forces the two symbols that
  // differ in the URL-safe alphabet.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xfb\xff\xbf", 3), "+/+/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out);
  // 100 samples make 244 bytes, rounded up to 82 groups of three, hence 328 characters.
  EXPECT_EQ(encode_wav_base64(std::vector<float>(100)).size(), 4 * ((44 + 200 + 2) / 3));
}

TEST(RequestFrame, ExactText) {
  EXPECT_EQ(
      transcribe_request_frame("rv_7", "UklGRg==", "audio/wav"),
      R"({"channel":"speech.transcribe","id":"rv_7","kind":"request","params":{"audio":"UklGRg==","mimeType":"audio/wav","sendMode":"edit"}})");
}

TEST(RequestIds, CountUpFromOne) {
  // The literal ids hold only while nothing earlier in the process has taken one.
  std::string a = next_transcription_request_id(), b = next_transcription_request_id();
  EXPECT_EQ(a, "rv_1");
  EXPECT_EQ(b, "rv_2");
}

TEST(ClassifyFrame, Table) {
  using K = FrameVerdict::Kind;
  struct Case {
    const char* frame;
    K kind;
    const char* text;
  };
  // The id must match as a string. A non-null error wins over a result, and an empty text is still
  // a transcript.
  const Case cases[] = {
      {R"({"kind":"event","channel":"x","data":{}})", K::Skip, ""},
      {R"({"kind":"response","id":"rv_2","result":{"text":"other"}})", K::Skip, ""},
      {R"({"kind":"response","id":1,"result":{"text":"number id"}})", K::Skip, ""},
      {R"({"kind":"pong","id":"rv_1"})", K::Skip, ""},
      {R"([1,2])", K::Skip, ""},
      {R"({"kind":"response","id":"rv_1","result":{"text":"hello"}})", K::Transcript, "hello"},
      {R"({"kind":"response","id":"rv_1","error":"boom","result":{"text":"hello"}})", K::Failure, "boom"},
      {R"({"kind":"response","id":"rv_1","error":null,"result":{"text":""}})", K::Transcript, ""},
      {R"({"kind":"response","id":"rv_1","result":{"text":5}})", K::Failure, kUnexpectedFormat},
      {R"({"kind":"response","id":"rv_1","result":{}})", K::Failure, kUnexpectedFormat},
      {R"({"kind":"response","id":"rv_1","error":{"code":1}})", K::Failure, kUnexpectedFormat},
      {R"({"kind":"response","id":"rv_1"})", K::Failure, kUnexpectedFormat},
  };
  for (const auto& c : cases) {
    FrameVerdict v = classify_frame(c.frame, "rv_1");
    EXPECT_EQ(v.kind, c.kind) << c.frame;
    EXPECT_EQ(v.text, c.text) << c.frame;
  }
  FrameVerdict words = classify_frame("plain words", "rv_1");
  EXPECT_EQ(words.kind, K::Invalid);
  // Only the prefix is fixed, since the rest is the parser's wording.
  EXPECT_EQ(words.text.rfind("json parse: ", 0), 0u) << words.text;
  // Nested deeper than values are built for: JSON all the same, so skipped like any other frame.
  FrameVerdict deep = classify_frame(std::string(200, '[') + std::string(200, ']'), "rv_1");
  EXPECT_EQ(deep.kind, K::Skip);
  // Depth alone must not turn broken JSON into a skipped frame.
  FrameVerdict deep_words = classify_frame(std::string(200, '[') + "words", "rv_1");
  EXPECT_EQ(deep_words.kind, K::Invalid);
  EXPECT_EQ(deep_words.text.rfind("json parse: ", 0), 0u) << deep_words.text;
}

}  // namespace
}  // namespace kova::voice
