#pragma once
// The dictation's transcription: one WebSocket connection to the local sidecar per recording,
// one `speech.transcribe` request, the matching response, with a cancel token and time limits.
#include <chrono>
#include <cstddef>
#include <string>

#include "src/lib/result.h"
#include "src/voice/coordinator.h"

namespace kova::voice {

struct TranscriptionLimits {
  std::chrono::milliseconds connect{5000};  // TCP connect and the opening handshake, each
  std::chrono::milliseconds send{30000};    // writing the request
  std::chrono::milliseconds wait{120000};   // the answer, counted from after the send
  std::chrono::milliseconds poll{250};      // how often cancel and the deadline are looked at
  std::size_t max_frame = 1 << 20;          // larger incoming messages are skipped as they stream
};

// The transcript, or the failure text. `address` is "ws://" with a literal IP address and a
// port; no name is looked up.
Result<std::string> transcribe_via_backend(const std::string& address, const std::string& audio_base64,
                                           const std::string& mime_type, const CancelToken& token,
                                           const TranscriptionLimits& limits = {});

// Body of a "voice-transcribe" thread: sends exactly one TranscriptionDone for the job.
void transcription_worker(TranscriptionJob job, const TranscriptionLimits& limits = {});
// Starts the worker on a detached thread.
void start_transcription_thread(TranscriptionJob job);

}  // namespace kova::voice
