#pragma once
// Microphone capture through PortAudio's default input device (on desktops, ALSA's "default",
// which reaches PulseAudio or PipeWire).
#include <memory>

#include "src/voice/audio_capture.h"

namespace kova::platform {

std::shared_ptr<voice::CaptureBackend> make_portaudio_capture();

}  // namespace kova::platform
