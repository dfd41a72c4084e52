// How much of a phrase spoken right at the hotkey press the recording keeps. A private
// PulseAudio with a null sink whose monitor is the microphone; a 2 s tone is played into it
// from the moment the recording is started (as a person starts speaking with the press), and
// again into a recording already running (the baseline: all of it is heard).
//
//   voice_start_bench
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/linux/portaudio_capture.h"
#include "src/voice/audio_recorder.h"

using namespace std::chrono_literals;

namespace {

constexpr double kToneSeconds = 2.0;

void write_tone(const std::string& path) {
  const int rate = 48000;
  const int n = static_cast<int>(rate * kToneSeconds);
  std::vector<std::int16_t> pcm(n);
  for (int i = 0; i < n; ++i) pcm[i] = static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 440.0 * i / rate));
  auto u32 = [](std::ofstream& f, std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::ofstream& f, std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream f(path, std::ios::binary);
  f.write("RIFF", 4), u32(f, 36 + n * 2), f.write("WAVEfmt ", 8), u32(f, 16), u16(f, 1), u16(f, 1), u32(f, rate),
      u32(f, rate * 2), u16(f, 2), u16(f, 16), f.write("data", 4), u32(f, n * 2);
  f.write(reinterpret_cast<const char*>(pcm.data()), n * 2);
}

pid_t spawn(std::vector<std::string> argv) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Seconds of the tone in a 16 kHz recording: from the first to the last loud sample.
double voiced_seconds(const std::vector<float>& rec) {
  long first = -1, last = -1;
  for (std::size_t i = 0; i < rec.size(); ++i)
    if (std::fabs(rec[i]) > 0.1f) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
    }
  return first < 0 ? 0 : (last - first) / 16000.0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/kova-voice-start-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string runtime = dir + "/run";
  ::mkdir(runtime.c_str(), 0700);
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  pid_t pulse = spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                       "--load=module-native-protocol-unix auth-anonymous=1", "--load=module-null-sink sink_name=vspk",
                       "--log-target=file:" + dir + "/pulse.log"});
  ::setenv("PULSE_SERVER", ("unix:" + runtime + "/pulse/native").c_str(), 1);
  bool up = false;
  for (int i = 0; i < 150 && !up; ++i) {
    up = std::system("pactl info >/dev/null 2>&1") == 0;
    if (!up) std::this_thread::sleep_for(100ms);
  }
  if (!up) {
    std::printf("pulseaudio did not start\n");
    return 1;
  }
  (void)std::system("pactl set-default-source vspk.monitor >/dev/null 2>&1");
  const std::string tone = dir + "/tone.wav";
  write_tone(tone);

  int status = 0;
  {
    auto made = kova::voice::AudioRecorder::start(kova::platform::make_portaudio_capture());
    if (!made) {
      std::printf("recorder: %s\n", made.error.c_str());
      status = 1;
    } else {
      auto& rec = **made.value;
      auto round = [&](bool running) {
        if (running) {
          (void)rec.start_recording();
          std::this_thread::sleep_for(1500ms);  // the stream is delivering
        }
        pid_t play = spawn({"paplay", "--device=vspk", tone});
        if (!running) (void)rec.start_recording();  // the press: speech starts with it
        ::waitpid(play, nullptr, 0);
        std::this_thread::sleep_for(300ms);
        auto got = rec.stop_recording();
        return got ? voiced_seconds(*got.value) : 0.0;
      };
      std::vector<double> at_press, baseline;
      (void)round(true);  // the first buffer of an idle sink is slow: not counted
      for (int i = 0; i < 5; ++i) {
        baseline.push_back(round(true));
        at_press.push_back(round(false));
      }
      const double b = median(baseline), p = median(at_press);
      std::printf("speech kept from a %.1f s phrase begun at the press (median of 5)\n", kToneSeconds);
      std::printf("  recording already running (baseline) %7.0f ms\n", b * 1000);
      std::printf("  recording started at the press       %7.0f ms\n", p * 1000);
      std::printf("  lost at the start                    %7.0f ms\n", (b - p) * 1000);
      std::printf("  kept / baseline                      %7.3f\n", b > 0 ? p / b : 0.0);
    }
  }
  ::kill(pulse, SIGTERM);
  ::waitpid(pulse, nullptr, 0);
  (void)std::system(("rm -rf '" + dir + "'").c_str());
  return status;
}
